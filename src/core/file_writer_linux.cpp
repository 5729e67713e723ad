#include "core/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/fileio.h"
#include "core/oserror.h"
#include "core/paths.h"

namespace oc {
namespace {

// Links at the target may point to further links; beyond this many it is a loop.
constexpr int kMaxLinkHops = 40;
// A fresh random name that is taken already is tried again a few times.
constexpr int kNameAttempts = 8;

// Where the new file goes and what it replaces there.
struct Plan {
  std::string path;      // the target, or the file its links finally point to
  bool exists = false;   // something is there that the new file replaces
  bool regular = false;  // ... a regular file, whose mode and owner may be kept
  struct stat st{};
};

// The folder part of `path` as written, up to and with its last "/" ("" for a bare
// name): the temporary must land in the folder the kernel resolves, which a lexical
// clean-up of ".." after a link would miss.
std::string folderPrefix(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) { return path.substr(folderPrefix(path).size()); }

std::unexpected<Error> targetIsFolder(const std::string& target) {
  return fail("Ziel ist ein Ordner: " + target, ErrCode::IsDir);
}

Result<Plan> planFor(const std::string& target) {
  if (target.empty()) return std::unexpected(osError("open", target, ENOENT));
  // "dir/", "dir/." and "dir/.." name a folder, never a file to write.
  if (const std::string name = nameOf(target); name.empty() || name == "." || name == "..")
    return targetIsFolder(target);
  Plan plan;
  plan.path = target;
  for (int hop = 0;; ++hop) {
    struct stat st{};
    if (::lstat(plan.path.c_str(), &st) != 0) return plan;  // nothing there, or the open tells why not
    if (S_ISLNK(st.st_mode)) {
      // Written through, so that a linked dotfile or settings file keeps working. A
      // link that leads nowhere is replaced, as there is nothing to write through to.
      struct stat to{};
      if (::stat(plan.path.c_str(), &to) != 0) {
        plan.exists = true;
        plan.st = st;
        return plan;
      }
      if (S_ISDIR(to.st_mode)) return targetIsFolder(target);
      if (hop >= kMaxLinkHops) return std::unexpected(osError("open", target, ELOOP));
      std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
      ssize_t n = ::readlink(plan.path.c_str(), text.data(), text.size());
      if (n < 0) return std::unexpected(osError("open", target, errno));
      if (static_cast<size_t>(n) >= text.size()) return std::unexpected(osError("open", target, ENAMETOOLONG));
      text.resize(static_cast<size_t>(n));
      plan.path = isAbsolutePath(text) ? text : folderPrefix(plan.path) + text;
      continue;
    }
    if (S_ISDIR(st.st_mode)) return targetIsFolder(target);
    if (!S_ISREG(st.st_mode)) return fail("Ziel ist keine normale Datei: " + target, ErrCode::Io);
    // Refused as a truncating open would refuse it (a 0444 file), before anything is made.
    UniqueFd probe(::open(plan.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!probe.valid()) return std::unexpected(osError("open", target, errno));
    plan.exists = plan.regular = true;
    plan.st = st;
    return plan;
  }
}

// A new temporary next to `name` in the folder `dir`, created exclusively; its name
// goes to `temp`.
int openTemp(int dir, const std::string& name, unsigned mode, std::string& temp) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temp = tempSiblingName(name);
    int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  int err = errno;
  temp.clear();
  errno = err;
  return -1;
}

// A new file without a name in the folder `dir`; -1 where the system cannot.
int openUnnamed(int dir, unsigned mode) {
  // The name is given later through /proc, as linkat with AT_EMPTY_PATH needs a privilege.
  static const bool canLink = ::access("/proc/self/fd", X_OK) == 0;
  if (!canLink) return -1;
  return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

bool linkUnnamed(int fd, int dir, const std::string& name) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// The steps after the plan: the new file in the folder `dir` under `name`; errors
// name `target`.
Status writeAt(int dir, const std::string& name, const std::string& target, const Plan& plan,
               const FileContent& content, const WriteOptions& options) {
  const bool keep = plan.regular && options.rule == ModeRule::KeepTarget;
  const unsigned createMode = keep ? plan.st.st_mode & 07777 : options.mode;

  UniqueFd fd;
  std::string temp;       // the named temporary, while there is one
  bool unnamed = false;   // the file has no name yet
  bool inPlace = false;   // the target itself is being written
  bool linkedNew = false; // an unnamed file took the target's name: it is ours to remove
  if (!plan.exists && options.unnamedNew) {
    fd.reset(openUnnamed(dir, createMode));
    unnamed = fd.valid();
  }
  if (!fd.valid()) {
    fd.reset(openTemp(dir, name, createMode, temp));
    if (!fd.valid() && (errno == EACCES || errno == EPERM) && plan.regular) {
      // The folder takes no new file but the file itself may be written: in place,
      // the only way left.
      inPlace = true;
      fd.reset(::openat(dir, name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!fd.valid()) return std::unexpected(osError("open", target, errno));
  }
  auto abandon = [&](Error e) -> Status {
    fd.reset();
    if (!temp.empty()) ::unlinkat(dir, temp.c_str(), 0);
    if (linkedNew) ::unlinkat(dir, name.c_str(), 0);
    return std::unexpected(aboutTarget(std::move(e), temp, target));
  };

  if (Status s = content(fd.get()); !s) return abandon(s.error());
  if (!inPlace) {
    if (keep) {
      // The owner stays where we may change it (as root); then the bits, which a
      // change of owner may have cleared and the umask may have narrowed.
      (void)::fchown(fd.get(), plan.st.st_uid, plan.st.st_gid);
      (void)::fchmod(fd.get(), plan.st.st_mode & 07777);
    } else if (options.rule == ModeRule::Given && ::fchmod(fd.get(), options.mode) != 0) {
      return abandon(osError("chmod", target, errno));
    }
    // The good old file goes only when the new one is on disk.
    if ((plan.exists || options.syncNew) && ::fsync(fd.get()) != 0) return abandon(osError("write", target, errno));
  }
  if (unnamed) {
    if (linkUnnamed(fd.get(), dir, name)) {
      linkedNew = true;
    } else {
      int err = errno;
      if (err != EEXIST) return abandon(osError("link", target, err));
      // Someone made the target meanwhile: it is replaced as any existing one.
      for (int attempt = 0; attempt < kNameAttempts && temp.empty(); ++attempt) {
        std::string candidate = tempSiblingName(name);
        if (linkUnnamed(fd.get(), dir, candidate)) temp = candidate;
        else if (errno != EEXIST) break;
      }
      if (temp.empty()) return abandon(osError("link", target, errno));
      if (::fsync(fd.get()) != 0) return abandon(osError("write", target, errno));
    }
  }
  if (!fd.close()) return abandon(osError("close", target, errno));
  if (!temp.empty() && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0)
    return abandon(osError("rename", target, errno));
  return {};
}

}  // namespace

Status replaceFile(const std::string& target, const FileContent& content, const WriteOptions& options) {
  OC_ASSIGN_OR_RETURN(Plan plan, planFor(target));
  // The temporary lands in the folder the kernel resolves, links on the way followed.
  const std::string folder = folderPrefix(plan.path);
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return std::unexpected(osError("open", target, errno));
  return writeAt(dir.get(), nameOf(plan.path), target, plan, content, options);
}

Status replaceFileAt(int dir, const std::string& name, const std::string& shown, const FileContent& content,
                     const WriteOptions& options) {
  if (!isPlainName(name)) return targetIsFolder(shown);
  Plan plan;
  plan.path = name;
  if (::fstatat(dir, name.c_str(), &plan.st, AT_SYMLINK_NOFOLLOW) == 0) {
    plan.exists = true;
    if (S_ISDIR(plan.st.st_mode)) return targetIsFolder(shown);
    if (S_ISREG(plan.st.st_mode)) {
      UniqueFd probe(::openat(dir, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
      if (!probe.valid()) return std::unexpected(osError("open", shown, errno));
      plan.regular = true;
    } else if (!S_ISLNK(plan.st.st_mode)) {
      return fail("Ziel ist keine normale Datei: " + shown, ErrCode::Io);
    }
  }
  return writeAt(dir, name, shown, plan, content, options);
}

Status replaceFile(const std::string& target, std::string_view data, const WriteOptions& options) {
  return replaceFile(target, [&](int fd) { return writeAll(fd, data.data(), data.size(), target); }, options);
}

}  // namespace oc
