#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include "core/oserror.h"
#include "core/fileio.h"
#include "core/paths.h"
#include "core/text.h"
#include "fs/local_fs.h"
#include "fs/mounts.h"
#include "fs/tree.h"
#include "fs/trash.h"

namespace oc {
namespace {

constexpr const char* kInfoSuffix = ".trashinfo";


// The folder exists, created 0700 when missing, and is a real folder (not a link)
// owned by us: only then is it ours to keep trash in.
Status ensureTrashFolder(const std::string& path, uid_t uid) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(osError("mkdir", path, errno));
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(osError("lstat", path, errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid) return fail(path + " ist kein eigener Ordner");
  return {};
}

Status ensureFilesAndInfo(const std::string& trash) {
  for (const char* sub : {"files", "info"}) {
    std::string dir = joinPath(trash, sub);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(osError("mkdir", dir, errno));
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return std::unexpected(osError("mkdir", dir, ENOTDIR));
  }
  return {};
}

std::string deletionDate() {
  time_t now = ::time(nullptr);
  struct tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

Status writeInfo(int fd, const std::string& infoFile, const std::string& originalPath) {
  std::string text = "[Trash Info]\nPath=" + trashInfoEscape(originalPath) + "\nDeletionDate=" + deletionDate() + "\n";
  return writeAll(fd, text.data(), text.size(), infoFile);
}

// The item goes to trash/files/NAME with its trash/info/NAME.trashinfo written
// first, as the FreeDesktop.org trash rules require: the .trashinfo claims the name (created
// exclusively, so two deletions never share one), and is taken back if the move
// fails. On a name already taken the next one is tried: "a.txt", "a.txt.2", ...
Result<std::string> trashInto(const std::string& trash, const std::string& item, const std::string& originalPath) {
  std::string name = item.substr(item.rfind('/') + 1);
  // Room for ".NNNNN" and ".trashinfo" within the 255 bytes of a file name.
  std::string base = cutUtf8(name, NAME_MAX - 6 - std::char_traits<char>::length(kInfoSuffix));
  for (int n = 1; n <= 100000; ++n) {
    std::string candidate = n == 1 ? base : base + "." + std::to_string(n);
    std::string infoFile = joinPath(joinPath(trash, "info"), candidate + kInfoSuffix);
    int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(osError("open", infoFile, errno));
    }
    Status written = writeInfo(fd, infoFile, originalPath);
    if (::close(fd) != 0 && written) written = std::unexpected(osError("write", infoFile, errno));
    if (!written) {
      ::unlink(infoFile.c_str());
      return std::unexpected(written.error());
    }
    std::string dest = joinPath(joinPath(trash, "files"), candidate);
    if (renameNoReplace(item.c_str(), dest.c_str()) == 0) return dest;
    int err = errno;
    ::unlink(infoFile.c_str());
    if (err == EEXIST || err == ENOTEMPTY) continue;  // a file without its .trashinfo holds that name
    return std::unexpected(osError("rename", item, dest, err));
  }
  return fail("kein freier Name im Papierkorb für " + item);
}

// Device of the path, or of its nearest existing ancestor.
bool deviceOf(std::string path, dev_t& dev) {
  struct stat st{};
  while (::stat(path.c_str(), &st) != 0) {
    std::string up = parentPath(path);
    if (up == path) return false;
    path = up;
  }
  dev = st.st_dev;
  return true;
}

// The top folder of the mount holding `dir` (a resolved folder on device `dev`).
std::string topDirOf(const std::string& dir, dev_t dev) {
  MountEntry m;
  struct stat st{};
  if (findMount(dir, m) && ::stat(m.mountPoint.c_str(), &st) == 0 && st.st_dev == dev) return m.mountPoint;
  // No usable mount table: climb while the parent is still on the same device.
  std::string top = dir;
  for (;;) {
    std::string up = parentPath(top);
    if (up == top || ::stat(up.c_str(), &st) != 0 || st.st_dev != dev) return top;
    top = up;
  }
}

}  // namespace

std::string homeTrashDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string data = xdg && *xdg == '/' ? std::string(xdg) : joinPath(homeDir().value_or(""), ".local/share");
  return joinPath(data, "Trash");
}

std::string trashInfoEscape(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 c == '.' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Result<std::string> mountTrashDir(const std::string& topdir, uint32_t uid) {
  std::string uidText = std::to_string(uid);
  std::string shared = joinPath(topdir, ".Trash");
  struct stat st{};
  // A shared .Trash counts only as a real folder with the sticky bit: anything else
  // could be a trap laid by another user.
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    std::string mine = joinPath(shared, uidText);
    if (ensureTrashFolder(mine, uid) && ensureFilesAndInfo(mine)) return mine;
  }
  std::string own = joinPath(topdir, ".Trash-" + uidText);
  if (Status s = ensureTrashFolder(own, uid); !s) return wrap("kein Papierkorb auf " + topdir, s.error());
  OC_TRY(ensureFilesAndInfo(own));
  return own;
}

Result<std::string> moveToTrash(const std::string& raw) {
  std::string abs = raw;
  if (!isAbsolutePath(abs)) {
    std::vector<char> cwd(PATH_MAX);
    if (!::getcwd(cwd.data(), cwd.size())) return std::unexpected(osError("getcwd", raw, errno));
    abs = joinPath(cwd.data(), abs);
  }
  abs = cleanPath(abs);
  if (abs == "/") return fail("/ kann nicht in den Papierkorb");
  struct stat item{};
  if (::lstat(abs.c_str(), &item) != 0) return std::unexpected(osError("lstat", abs, errno));
  // A link lives on its folder's file system, wherever it points.
  if (isNetworkPath(S_ISLNK(item.st_mode) ? parentPath(abs) : abs)) return fail(kNoTrash);

  auto folder = resolvedPath(parentPath(abs));
  if (!folder) return std::unexpected(osError("realpath", parentPath(abs), errno));
  std::string path = joinPath(*folder, abs.substr(abs.rfind('/') + 1));

  struct stat parent{};
  if (::stat(folder->c_str(), &parent) != 0) return std::unexpected(osError("stat", *folder, errno));
  // A mount point cannot be moved anywhere; say so before creating any trash folder.
  if (parent.st_dev != item.st_dev) return fail(abs + " ist ein Einhängepunkt und kann nicht in den Papierkorb");

  std::string home = homeTrashDir();
  dev_t homeDev{};
  if (deviceOf(home, homeDev) && homeDev == item.st_dev) {
    OC_TRY(makeDirs(localFs(), home, 0700));
    OC_TRY(ensureFilesAndInfo(home));
    return trashInto(home, path, path);
  }

  std::string top = topDirOf(*folder, item.st_dev);
  OC_ASSIGN_OR_RETURN(std::string trash, mountTrashDir(top, ::getuid()));
  // Inside a mount's own trash the path is written relative to the mount's top.
  std::string prefix = top == "/" ? top : top + "/";
  bool below = path.compare(0, prefix.size(), prefix) == 0;
  return trashInto(trash, path, below ? path.substr(prefix.size()) : path);
}

void forgetTrashInfo(const std::string& path) {
  std::string clean = cleanPath(path);
  std::string files = parentPath(clean);
  if (files.size() < 6 || files.substr(files.size() - 6) != "/files") return;
  std::string trash = parentPath(files);
  std::string info = joinPath(joinPath(trash, "info"), clean.substr(clean.rfind('/') + 1) + kInfoSuffix);
  struct stat st{};
  // Only a real trash: an info folder beside files, and a regular .trashinfo in it.
  if (::lstat(info.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(info.c_str());
}

TrashResult localTrash(const std::string& path) {
  auto moved = moveToTrash(expandHome(path));
  if (moved) return {"", *moved};
  return {moved.error().message, ""};
}

}  // namespace oc
