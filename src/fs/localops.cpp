/*
 * Implements delete, folder creation and permission changes on the local disk, plus the parsing of
 * typed octal modes. Each operation expands "~" first; delete and chmod also trim trailing
 * separators before touching the path. Recursive work goes to removeTree and chmodTree over
 * localFs(). Invalid mode text is reported with the user's input quoted.
 */
#include "fs/localops.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/oserror.h"
#include "core/paths.h"
#include "fs/local_fs.h"
#include "fs/tree.h"

namespace oc {
namespace {

// Go's %q for the texts a user types: quoted, with quotes, backslashes and control
// characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // Other control bytes and DEL become a hex escape, so byte 0x01 is written as \x01.
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

Status localDelete(const std::string& raw, bool recursive) {
  // Lexically trimmed first: "link/" would make the kernel follow the link.
  std::string path = trimTrailing(expandHome(raw));
  LocalFs& fs = localFs();
  auto st = fs.lstat(path);
  if (!st) {
    // Only a recursive delete treats a missing path as already done; a plain delete reports it.
    if (recursive && st.error().code == ErrCode::NotFound) return {};
    return std::unexpected(osError("remove", path, st.error().sysErrno));
  }
  if (recursive) return removeTree(fs, path);
  // Decided by lstat, so a link to a folder is removed as a file and its target stays.
  return st->isDir() ? fs.removeDir(path) : fs.removeFile(path);
}

Status localMkdir(const std::string& path) { return makeDirs(localFs(), expandHome(path), 0755); }

Result<uint32_t> parseOctalMode(const std::string& text) {
  uint64_t value = 0;
  // Empty text is invalid, since the loop below would otherwise accept it as 0.
  bool ok = !text.empty();
  for (char c : text) {
    if (c < '0' || c > '7') {
      ok = false;
      break;
    }
    value = value * 8 + static_cast<uint64_t>(c - '0');
    // Checked after every digit, so the value never exceeds 8 × 0xFFFFFFFF + 7 and cannot wrap;
    // "40000000000" is 2^32 and is refused.
    if (value > 0xFFFFFFFFull) {
      ok = false;
      break;
    }
  }
  if (!ok) return fail("ungültiger Oktal-Wert " + quoted(text));
  return static_cast<uint32_t>(value);
}

Result<ModeChange> parseModeChange(const std::string& text) {
  // The digit count decides clearFolderIds, not the value: "0755" keeps a folder's set-id bits,
  // while "00755" clears them.
  OC_ASSIGN_OR_RETURN(uint32_t value, parseOctalMode(text));
  // Permission, set-id and sticky bits; higher bits mean nothing to chmod.
  return ModeChange{value & 07777, text.size() >= 5};
}

Status localChmod(const std::string& raw, const std::string& modeText, bool recursive) {
  OC_ASSIGN_OR_RETURN(ModeChange change, parseModeChange(modeText));
  std::string path = trimTrailing(expandHome(raw));
  // Passing false for followLinks makes chmodTree skip links below the root. Each entry's new mode
  // comes from its own current perm.
  return chmodTree(localFs(), path, recursive, false,
                   [&](const FsStat& st) { return change.applyTo(st.perm, st.isDir()); });
}

}  // namespace oc
