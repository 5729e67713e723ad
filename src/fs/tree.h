// Tree work over any Fs: the one depth-first walk that folder size, copy
// enumeration, recursive permission changes and removal use (and sync and compare
// will), creating a folder with its parents, removing a tree, changing a tree's
// permissions.
#pragma once

#include <functional>
#include <string>

#include "core/job.h"
#include "fs/fs.h"

namespace oc {

// One visited entry. With links followed, `st` is the status of the link's target
// and `viaLink` is set; otherwise a link is visited as a link.
struct WalkEntry {
  const std::string& path;  // full path
  const std::string& rel;   // below the root, elements joined by "/"
  const std::string& name;
  const FsStat& st;
  bool viaLink = false;
};

// What the visitor wants of a folder: walk its content or leave it out.
enum class WalkStep { Enter, Skip };

struct WalkOptions {
  // Locally links are never followed; on a server a link is replaced by its
  // target's status and a link to a folder is walked, except into a folder of its
  // own branch (which would never end).
  bool followLinks = false;
  // Names that could not be one plain path element on the other side ("..", a
  // separator, NUL, empty) are reported as problems and left out.
  bool checkNames = false;
  JobControl control;
};

struct WalkVisitor {
  // Every entry below the root, each folder before its content, in name order. An
  // error ends the walk and is returned.
  std::function<Result<WalkStep>(const WalkEntry&)> visit;
  // After a folder's content (optional). An error ends the walk and is returned.
  std::function<Status(const WalkEntry&)> leave;
  // What could not be walked: a folder that cannot be read, a bad name, a link
  // that leads back into its own branch or nowhere (optional; `path` and `rel` name
  // the entry). Without it the first problem ends the walk and is returned; with
  // it the walk goes on unless it answers an error.
  std::function<Status(const std::string& path, const std::string& rel, const Error&)> problem;
};

// Walks everything below `root` (not the root itself). The control is checked
// before every entry; a cancel ends the walk with cancelledError().
Status walkTree(Fs& fs, const std::string& root, const WalkOptions& options, const WalkVisitor& visitor);

// Creates the folder and every missing parent with `mode`; an existing folder is
// success, an existing non-folder an error.
Status makeDirs(Fs& fs, const std::string& path, uint32_t mode);

// Removes the path and everything below it; links are removed as links, never
// followed. The first failure ends the removal and is returned.
Status removeTree(Fs& fs, const std::string& path);

// Applies `modeFor(current status)` to `root` (a link there is followed, as chmod
// does) and, with `recursive`, to everything below it: locally links are skipped,
// on a server they are followed as the walk does. A folder is changed before its
// content when the new mode lets its owner read and enter it, else after, so that
// "755" repairs a folder at 0000 and "000" does not lock the walk out. The first
// failure ends the work; the changes made before it stay.
Status chmodTree(Fs& fs, const std::string& root, bool recursive, bool followLinks,
                 const std::function<uint32_t(const FsStat&)>& modeFor);

}  // namespace oc
