// Turning the selected items of a copy into a list of steps with sizes, before any
// byte moves, so that the page can show totals from the first report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/job.h"
#include "fs/fs.h"

namespace oc {

// One step of a job: a folder to create, a file to copy or a link to make again.
// `rel` is the path below the target folder with "/" between elements, its first
// element the item's name.
struct CopyTask {
  std::string srcPath;  // empty for a folder
  std::string rel;
  int64_t size = 0;
  bool isDir = false;
  bool isLink = false;   // a local link, made again as a link with the same text
  std::string linkText;
};

struct Enumeration {
  std::vector<CopyTask> tasks;
  int64_t totalBytes = 0;
  // Entries that cannot be copied (unreadable folders, special files, names that
  // cannot become a path on the target, links that lead nowhere or back into their
  // own branch): the job counts each as failed, the last with its reason.
  int64_t failed = 0;
  Error lastError;
};

// Appends the tasks of `root`, copied under `name`. Locally (`remote` false) links
// are copied as links, never followed; on a server links are followed (a link back
// into its own branch is not entered) and every name is checked before it becomes
// part of a path. Nothing is left out without being counted.
void enumerateItem(Fs& fs, bool remote, const std::string& root, const std::string& name, Enumeration& out,
                   const JobControl& control);

}  // namespace oc
