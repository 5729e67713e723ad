// The plain local copy without progress: single files from a pane and files dropped
// onto the window. Copies with progress, pause and cancel are the copy engine's.
#pragma once

#include <string>

#include "core/error.h"

namespace oc {

// Copies `source` (file or folder) into `targetFolder` under its own name, refused
// with the copy guard's code when the target is the source or lies inside it.
Status localCopy(const std::string& source, const std::string& targetFolder);

// The bytes of `source` (links followed) to `target`, which is replaced only once
// the copy is complete: a failure never leaves a truncated file in its place. A new
// file gets 0666 less the umask, a replaced one keeps its permission bits; the
// modification time is that of the copy. Sources that are not regular files (pipes,
// devices, folders) are refused.
Status copyFile(const std::string& source, const std::string& target);

// Creates `target` (with parents, 0755) and copies the folder's entries in name
// order: folders recurse, files and links to files are copied as content, a link to
// a folder is made again as a link, other special files are left out. The first
// error ends the copy; what was copied stays.
Status copyDirRecursive(const std::string& source, const std::string& target);

}  // namespace oc
