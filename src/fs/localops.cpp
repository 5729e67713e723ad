#include "fs/localops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/paths.h"
#include "core/text.h"
#include "fs/local_fs.h"
#include "fs/tree.h"

namespace oc {
namespace {

// Closes a descriptor on every way out.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The recursive operations below work relative to folder descriptors opened with
// O_NOFOLLOW, so a folder swapped for a link halfway through is never followed.
int openDirNoFollow(int dfd, const char* name) {
  return ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

Status removeContent(int dfd, const std::string& dirPath) {
  OC_ASSIGN_OR_RETURN(auto names, readDirNames(dfd, dirPath));
  for (const auto& name : names) {
    std::string path = joinPath(dirPath, name);
    struct stat st{};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile: as good as removed
      return std::unexpected(osError("remove", path, errno));
    }
    if (S_ISDIR(st.st_mode)) {
      Fd sub(openDirNoFollow(dfd, name.c_str()));
      if (sub.fd < 0) return std::unexpected(osError("remove", path, errno));
      OC_TRY(removeContent(sub.fd, path));
    }
    if (::unlinkat(dfd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
      return std::unexpected(osError("remove", path, errno));
  }
  return {};
}

// Same entry under another spelling: renaming "a" to itself, or to "A" where the
// file system ignores case. A second hard link with another name is not the same entry.
bool sameEntryRespelled(const std::string& from, const std::string& to) {
  if (cleanPath(from) == cleanPath(to)) return true;
  struct stat a{}, b{}, pa{}, pb{};
  if (::lstat(from.c_str(), &a) != 0 || ::lstat(to.c_str(), &b) != 0) return false;
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return false;
  if (::stat(parentPath(from).c_str(), &pa) != 0 || ::stat(parentPath(to).c_str(), &pb) != 0) return false;
  if (pa.st_dev != pb.st_dev || pa.st_ino != pb.st_ino) return false;
  std::string nameFrom = cleanPath(from), nameTo = cleanPath(to);
  nameFrom = nameFrom.substr(nameFrom.rfind('/') + 1);
  nameTo = nameTo.substr(nameTo.rfind('/') + 1);
  return foldCase(nameFrom) == foldCase(nameTo);
}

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

// chmod that never goes through a link: glibc's AT_SYMLINK_NOFOLLOW opens the entry
// with O_PATH and refuses a link, which closes the gap between our check and the change.
int chmodNoFollow(int dfd, const char* name, mode_t mode) {
  if (::fchmodat(dfd, name, mode, AT_SYMLINK_NOFOLLOW) == 0) return 0;
  if (errno != EOPNOTSUPP) return -1;
  struct stat st{};
  if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return 0;  // became a link: skip
  return ::fchmodat(dfd, name, mode, 0);  // no /proc to go through: the plain call
}

Status chmodContent(int dfd, const std::string& dirPath, const ModeChange& change) {
  OC_ASSIGN_OR_RETURN(auto names, readDirNames(dfd, dirPath));
  for (const auto& name : names) {
    std::string path = joinPath(dirPath, name);
    struct stat st{};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return std::unexpected(osError("lstat", path, errno));
    if (S_ISLNK(st.st_mode)) continue;
    if (chmodNoFollow(dfd, name.c_str(), static_cast<mode_t>(change.applyTo(st.st_mode))) != 0)
      return std::unexpected(osError("chmod", path, errno));
    if (!S_ISDIR(st.st_mode)) continue;
    Fd sub(openDirNoFollow(dfd, name.c_str()));
    if (sub.fd < 0) return std::unexpected(osError("open", path, errno));
    OC_TRY(chmodContent(sub.fd, path, change));
  }
  return {};
}

}  // namespace

Status localRename(const std::string& oldRaw, const std::string& newRaw) {
  std::string from = expandHome(oldRaw), to = expandHome(newRaw);
  if (renameNoReplace(from.c_str(), to.c_str()) == 0) return {};
  int err = errno;
  if (err != EEXIST && err != ENOTEMPTY) return std::unexpected(osError("rename", from, to, err));
  if (sameEntryRespelled(from, to)) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    return std::unexpected(osError("rename", from, to, errno));
  }
  return fail("rename " + from + " " + to + ": Ziel existiert bereits");
}

Status localDelete(const std::string& raw, bool recursive) {
  std::string path = expandHome(raw);
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (recursive && errno == ENOENT) return {};
    return std::unexpected(osError("remove", path, errno));
  }
  if (S_ISDIR(st.st_mode) && recursive) {
    Fd dir(openDirNoFollow(AT_FDCWD, path.c_str()));
    if (dir.fd < 0) return std::unexpected(osError("remove", path, errno));
    OC_TRY(removeContent(dir.fd, path));
  }
  if ((S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) != 0)
    return std::unexpected(osError("remove", path, errno));
  return {};
}

Status localMkdir(const std::string& path) { return makeDirs(localFs(), expandHome(path), 0755); }

Result<uint32_t> parseOctalMode(const std::string& text) {
  uint64_t value = 0;
  bool ok = !text.empty();
  for (char c : text) {
    if (c < '0' || c > '7') {
      ok = false;
      break;
    }
    value = value * 8 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) {
      ok = false;
      break;
    }
  }
  if (!ok) return fail("ungültiger Oktal-Wert " + quoted(text));
  return static_cast<uint32_t>(value);
}

Result<ModeChange> parseModeChange(const std::string& text) {
  OC_ASSIGN_OR_RETURN(uint32_t value, parseOctalMode(text));
  // Permission, setuid, setgid and sticky bits; higher bits mean nothing to chmod.
  return ModeChange{value & 07777, text.size() <= 3};
}

Status localChmod(const std::string& raw, const std::string& modeText, bool recursive) {
  OC_ASSIGN_OR_RETURN(ModeChange change, parseModeChange(modeText));
  std::string path = expandHome(raw);
  // The path itself is the one the user chose: like a plain chmod it acts on a
  // link's target. Only what lies below it is walked without following links.
  struct stat target{};
  if (::stat(path.c_str(), &target) != 0) return std::unexpected(osError("chmod", path, errno));
  if (::chmod(path.c_str(), static_cast<mode_t>(change.applyTo(target.st_mode))) != 0)
    return std::unexpected(osError("chmod", path, errno));
  if (!recursive) return {};
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(osError("lstat", path, errno));
  if (!S_ISDIR(st.st_mode)) return {};
  Fd dir(openDirNoFollow(AT_FDCWD, path.c_str()));
  if (dir.fd < 0) return std::unexpected(osError("open", path, errno));
  return chmodContent(dir.fd, path, change);
}

}  // namespace oc
