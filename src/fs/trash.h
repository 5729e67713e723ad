// Deleting to the trash, so that the user can restore items with the desktop's own
// tools. Here the trash follows the FreeDesktop.org trash specification: the home
// trash for items on its file system, a per-user trash at the top of any other mount.
// An item that cannot be trashed stays where it is; it is never deleted instead.
#pragma once

#include <cstdint>

#include <string>
#include <tuple>

#include "bridge/codec.h"
#include "core/error.h"

namespace oc {

struct TrashResult {
  std::string Status;  // "" done, "notrash" on a network file system, else the reason
  std::string Path;    // where the item went (…/Trash/files/NAME)

  static constexpr const char* tsName = "TrashResult";
  static constexpr auto fields = std::make_tuple(field("status", &TrashResult::Status), field("path", &TrashResult::Path));
};

// The error text of moveToTrash for items on a network file system, which has no trash.
inline constexpr const char* kNoTrash = "notrash";

// "~" expanded, moved to the trash, and the outcome as the page reads it.
TrashResult localTrash(const std::string& path);

// Moves the item (a link itself, never its target) to the trash and answers where
// it went.
Result<std::string> moveToTrash(const std::string& path);

// $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash.
std::string homeTrashDir();

// The trash of user `uid` on the mount whose top folder is `topdir`, created when
// missing: $topdir/.Trash/$uid when .Trash is a real folder with the sticky bit
// (shared by an administrator), else $topdir/.Trash-$uid (0700).
Result<std::string> mountTrashDir(const std::string& topdir, uint32_t uid);

// When `path` is an item in a trash's "files" folder (…/files/NAME next to …/info),
// removes its info/NAME.trashinfo: called once the item has left the trash, so the
// desktop shows no orphaned entry and the name becomes free again.
void forgetTrashInfo(const std::string& path);

// The percent-encoding of a path for a .trashinfo file.
std::string trashInfoEscape(const std::string& path);

}  // namespace oc
