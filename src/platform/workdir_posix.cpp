#include "platform/workdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "core/fileio.h"
#include "core/oserror.h"
#include "core/paths.h"
#include "fs/local_fs.h"

namespace oc {
namespace {

// Our own folders nest a level or two; anything deeper is left as it is.
constexpr int kMaxDepth = 32;

std::unexpected<Error> notPrivate(const std::string& path) {
  return fail("Arbeitsordner gehört nicht allein diesem Benutzer: " + path, ErrCode::Permission);
}

bool privateFolderOfOurs(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// The names in the folder open at `fd` (which stays open).
std::vector<std::string> namesIn(int fd) {
  std::vector<std::string> names;
  int copy = ::dup(fd);
  if (copy < 0) return names;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return names;
  }
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

// Empties the folder open at `dirFd` of what the user owns, every step relative to
// the opened folder. Answers whether the folder is now empty.
bool removeOwnedBelow(int dirFd, int depth) {
  bool empty = true;
  for (const std::string& name : namesIn(dirFd)) {
    struct stat st{};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      empty = false;
      continue;
    }
    if (st.st_uid != ::geteuid()) {
      empty = false;  // another user's: not ours to remove, nor to look into
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(dirFd, name.c_str(), 0) != 0) empty = false;  // a link goes as a link
      continue;
    }
    if (depth >= kMaxDepth) {
      empty = false;
      continue;
    }
    UniqueFd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened{};
    // What was opened must be what was looked at: a folder swapped for another
    // between the two calls is left alone.
    if (!sub.valid() || ::fstat(sub.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
        opened.st_uid != ::geteuid()) {
      empty = false;
      continue;
    }
    bool subEmpty = removeOwnedBelow(sub.get(), depth + 1);
    sub.reset();
    if (!subEmpty || ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) empty = false;
  }
  return empty;
}

}  // namespace

Result<std::string> makePrivateDir(const std::string& path) {
  if (path.empty() || path[0] != '/') return fail("kein absoluter Pfad: " + path, ErrCode::BadArgument);
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(osError("stat", path, errno));
    std::string parent = parentPath(path);
    if (parent != path) {
      if (struct stat pst{}; ::stat(parent.c_str(), &pst) != 0) {
        OC_TRY(makePrivateDir(parent));
      }
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(osError("mkdir", path, errno));
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(osError("stat", path, errno));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return notPrivate(path);
  if ((st.st_mode & 077) != 0) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || ::fchmod(fd.get(), st.st_mode & 0700) != 0)
      return std::unexpected(osError("chmod", path, errno));
  }
  return path;
}

Status removeOwnedEntries(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return {};
    if (errno == ELOOP || errno == ENOTDIR) return notPrivate(dir);
    return std::unexpected(osError("öffnen", dir, errno));
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(osError("stat", dir, errno));
  if (!privateFolderOfOurs(st)) return notPrivate(dir);
  if (removeOwnedBelow(fd.get(), 0)) {
    fd.reset();
    ::rmdir(dir.c_str());  // never follows a link; fails harmlessly if something came in meanwhile
  }
  return {};
}

void removeOwnedFile(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ::unlink(path.c_str());
}

}  // namespace oc
