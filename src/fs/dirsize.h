// The total size of a folder with its number of files and subfolders, on either
// side. The walk can be cancelled; it then answers what it counted so far, flagged
// as partial.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "bridge/codec.h"
#include "core/job.h"
#include "fs/fs.h"

namespace oc {

struct DirSizeResult {
  int64_t Size = 0;   // bytes of the regular files found
  int64_t Files = 0;  // regular files found
  int64_t Dirs = 0;   // folders below the start folder (not the start folder itself)
  bool Partial = false;  // cancelled before the walk finished

  static constexpr const char* tsName = "DirSizeResult";
  static constexpr auto fields =
      std::make_tuple(field("size", &DirSizeResult::Size), field("files", &DirSizeResult::Files),
                      field("dirs", &DirSizeResult::Dirs), field("partial", &DirSizeResult::Partial));
};

// Counts below `folder`: unreadable parts are left out silently; with `followLinks`
// (a server) a link counts as what it points to, otherwise a link counts nothing.
DirSizeResult dirSizeVia(Fs& fs, const std::string& folder, bool followLinks, const JobControl& control);

// What the bound method answers: local folders ("~" expanded) without following
// links; remote folders following them.
DirSizeResult dirSize(Fs& fs, const std::string& folder, bool local, const JobControl& control);

}  // namespace oc
