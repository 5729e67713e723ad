// What the kernel can do for a local copy, behind a neutral function: moving bytes
// between two open files without passing them through the program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/error.h"
#include "transfer/streamcopy.h"

namespace oc {

// Copies from `in` to `out` until the end of `in` in chunks of `chunk` bytes with
// the control checked between them. Nothing when the kernel cannot copy between
// these two files (the caller then moves the bytes itself).
std::optional<Status> copyInKernel(int in, int out, size_t chunk, const std::string& src, const std::string& dst,
                                   const CopyProgress& progress, const JobControl& ctl);

}  // namespace oc
