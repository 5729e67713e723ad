// The plain local copy without progress: single files from a pane and files dropped
// onto the window. It runs the copy engine's steps without its flags and reporter,
// so it writes the same way (temporaries, links kept as links, permissions).
#pragma once

#include <string>

#include "core/error.h"

namespace oc {

// Copies `source` (file or folder; a link given here is followed) into
// `targetFolder` under its own name, refused with the copy guard's code when the
// target is the source or lies inside it. Every entry is tried; the call fails
// with the last failure when any entry could not be copied.
Status localCopy(const std::string& source, const std::string& targetFolder);

}  // namespace oc
