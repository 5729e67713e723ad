// Steps below a root that never follow a link: each folder on the way is opened
// from the one above it with the link check in the same system call, so a folder
// swapped for a link between a check and the step cannot lead the step elsewhere.
// The sync apply works through these on the local disk.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/fileio.h"

namespace oc {

inline constexpr const char* kThroughLink = "Pfad führt über einen Link: ";

// The folder `rel` ("a/b", "" for the root itself) below `root`, opened one element
// at a time without following links (the root itself may be a link the user
// chose). An element that is a link fails with "Pfad führt über einen Link: <path>".
// With `create`, missing folders are made (0755) on the way; `madeLast` then tells
// whether the last one was. The descriptor serves only as the folder of further
// *at calls.
Result<UniqueFd> openFolderBelow(const std::string& root, std::string_view rel, bool create = false,
                                 bool* madeLast = nullptr);

}  // namespace oc
