// The one routine every copied byte goes through (copy engine and sync): bytes
// from a reader to a writer in chunks, with a pause/cancel controller checked
// between chunks and a progress callback after each written chunk.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/job.h"
#include "core/error.h"
#include "fs/fs.h"

namespace oc {

inline constexpr size_t kPlainChunk = 1 << 20;          // plain mode: one pooled 1 MiB buffer
inline constexpr size_t kPipelinedChunk = 8 << 20;      // pipelined mode: three 8 MiB buffers
inline constexpr size_t kPipelinedBuffers = 3;
inline constexpr int64_t kPipelinedFrom = 16 << 20;     // files of this size and more use the pipelined mode

// How a running job is held or stopped: the job contract's control. The copy
// engine passes its cancel and pause flags; sync passes its cancel flag only.
using CopyCtl = JobControl;

// Bytes just written; called on the writing thread after every written chunk.
using CopyProgress = std::function<void(int64_t)>;

// The cancellation error ("Sync abgebrochen"), told apart from failures by its code.
inline Error errCancelled() { return cancelledError(); }

// Copies `src` to `dst` until the end of `src`. Plain mode reads up to 1 MiB and
// writes it; pipelined mode lets a reader thread fill up to three 8 MiB buffers
// ahead of the writer. Returns errCancelled() when the controller says stop, else
// the first read or write error. The pipelined writer returns only after its
// reader has ended. Neither mode closes the streams.
Status copyStream(FileWriter& dst, FileReader& src, bool pipelined, const CopyProgress& progress, const CopyCtl& ctl);

}  // namespace oc
