// Turning the selected items of a copy into a list of steps with sizes, before any
// byte moves, so that the page can show totals from the first report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "fs/fs.h"

namespace oc {

// One step of a job: a folder to create or a file to copy. `rel` is the path below
// the target folder with "/" between elements, its first element the item's name.
struct CopyTask {
  std::string srcPath;  // empty for a folder
  std::string rel;
  int64_t size = 0;
  bool isDir = false;
};

struct Enumeration {
  std::vector<CopyTask> tasks;
  int64_t totalBytes = 0;
  // Entries left out because their name could not become a path on the target
  // ("..", a separator, an empty name); the job counts them as failed.
  int badNames = 0;
  std::string lastBadName;
};

// The name an item is copied under: its last element ("" gives ".", "/" gives "/").
std::string itemName(const std::string& path);

// True for a name that is one plain path element on either side: not empty, not
// "." or "..", no "/" or "\" (a separator on the page's other platform), no NUL.
bool isPlainName(const std::string& name);

// Appends the tasks of `root`, copied under `name`. Locally (`remote` false) links
// are not followed and a root that is a link is left out; on a server links are
// followed (a link back into its own branch is not entered) and every name is
// checked before it becomes part of a path. Unreadable entries are left out.
void enumerateItem(Fs& fs, bool remote, const std::string& root, const std::string& name, Enumeration& out,
                   const CancelToken& cancel);

}  // namespace oc
