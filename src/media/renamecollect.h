// The collection step of batch rename: a selection that holds folders becomes the
// list of files below them (hidden entries and anything but regular files left
// out), with the names already present in every folder concerned, so that the
// dialog can flag collisions before anything is renamed. Local files only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bridge/codec.h"

namespace oc {

struct RenameFile {
  std::string Path;
  std::string Name;  // the last path element
  std::string Dir;   // the folder that holds it

  static constexpr const char* tsName = "RenameFile";
  static constexpr auto fields = std::make_tuple(field("path", &RenameFile::Path), field("name", &RenameFile::Name),
                                                 field("dir", &RenameFile::Dir));
};

struct RenameCollectResult {
  std::vector<RenameFile> Files;                         // in collection order
  std::map<std::string, std::vector<std::string>> Taken;  // folder -> every entry's name, sorted
  bool TooMany = false;                                  // the limit was passed: files and taken empty
  std::string Error;                                     // a selected path that could not be examined

  static constexpr const char* tsName = "RenameCollectResult";
  static constexpr auto fields =
      std::make_tuple(field("files", &RenameCollectResult::Files), field("taken", &RenameCollectResult::Taken),
                      field("tooMany", &RenameCollectResult::TooMany), field("error", &RenameCollectResult::Error));
};

// Files of the selection in order: a selected folder is walked in name order
// (entries whose name begins with "." skipped below it, with their subtrees; only
// regular files taken, links not), anything else selected is taken as it is. A
// file reached twice is listed once. `limit` > 0 is tested on every addition: one
// file too many stops the walk and answers tooMany. A selected path whose status
// cannot be read stops the collection with `error`.
RenameCollectResult renameCollectLocal(const std::vector<std::string>& paths, int limit);

}  // namespace oc
