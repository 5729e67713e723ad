// Tree work over any Fs: the depth-first walk shared by folder size (and later the
// copy and sync walkers), creating a folder with its parents, removing a tree.
#pragma once

#include <functional>
#include <string>

#include "core/cancel.h"
#include "fs/fs.h"

namespace oc {

struct WalkOptions {
  // Locally links are never followed; on a server a link is replaced by its
  // target's status and a link to a folder is walked, except into its own ancestor.
  bool followLinks = false;
  CancelToken cancel;
};

// One visited entry: its full path, its path below the root ("a/b"), its status.
using WalkVisitor = std::function<void(const std::string& path, const std::string& rel, const FsStat& st)>;

// Visits everything below `root` (not the root itself), each folder before its
// content, entries in name order. A folder that cannot be read is skipped silently.
// The token is checked before every entry; a cancel ends the walk with
// cancelledError() after the entries visited so far.
Status walkTree(Fs& fs, const std::string& root, const WalkOptions& options, const WalkVisitor& visit);

// Creates the folder and every missing parent with `mode`; an existing folder is
// success, an existing non-folder an error.
Status makeDirs(Fs& fs, const std::string& path, uint32_t mode);

// Removes the path and everything below it without following links; the first
// failure ends the removal and is returned.
Status removeTree(Fs& fs, const std::string& path);

}  // namespace oc
