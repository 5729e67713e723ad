// The simple operations on the local disk that the page runs on one entry at a time.
// Paths come from the page ("~" is expanded); errors name the operation and path.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

namespace oc {

// Renames or moves within one volume. An existing different entry at `newPath` is
// never replaced; renaming to the same name, or changing only the case of a name on
// a file system that ignores case, is fine.
Status localRename(const std::string& oldPath, const std::string& newPath);

// Recursive: the path and everything below it, links removed and never followed
// (a missing path is success). Otherwise one file, link or empty folder.
Status localDelete(const std::string& path, bool recursive);

// Creates the folder and its missing parents (0755); an existing folder is success.
Status localMkdir(const std::string& path);

// An unsigned octal number of at most 32 bits: digits 0-7 only, no sign, no prefix.
Result<uint32_t> parseOctalMode(const std::string& text);

// A permission change as typed, applied as chmod(1) applies a numeric mode: the
// number is the new mode, set-id and sticky bits included ("644" on a 4755 file
// gives 0644). Folders keep their set-user-id and set-group-id bits unless the text
// has five or more digits ("00755"), so that a shared folder's group inheritance
// is not lost by accident.
struct ModeChange {
  uint32_t bits = 0;
  bool clearFolderIds = false;
  uint32_t applyTo(uint32_t currentMode, bool isDir) const {
    if (isDir && !clearFolderIds) return bits | (currentMode & 06000);
    return bits;
  }
};
Result<ModeChange> parseModeChange(const std::string& text);

// Applies the octal mode text. Recursive: the path and everything below it depth
// first in name order (each folder before or after its content as chmodTree says);
// links below the path are skipped, because chmod on a link changes its target,
// which may lie outside the tree. A trailing "/" or "/." never makes a link at the
// path count as its folder. The first failure ends the walk; the changes made
// before it stay.
Status localChmod(const std::string& path, const std::string& modeText, bool recursive);

}  // namespace oc
