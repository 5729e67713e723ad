/*
 * Carries the local file system over POSIX calls, turning each failed call into an error that
 * names the operation, the path shown and errno. Folder listings share one reader, eachDirEntry,
 * which reads through a duplicate descriptor so that the caller's stays open: readDirNames sorts
 * the names, readDirTyped keeps the folder's order together with each entry's d_type, and
 * listOpened adds a status for each name. The file streams own their descriptors until closed or
 * destroyed.
 */
#include "fs/local_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/oserror.h"
#include "core/fileio.h"
#include "core/paths.h"

namespace oc {

namespace {

// Pipes, sockets and devices keep FsStat's default kind. perm keeps the setuid, setgid and sticky
// bits (07777), unlike the listing's 0777.
FsStat fsStatFrom(const struct stat& st) {
  FsStat s;
  if (S_ISREG(st.st_mode)) s.kind = FileKind::Regular;
  else if (S_ISDIR(st.st_mode)) s.kind = FileKind::Dir;
  else if (S_ISLNK(st.st_mode)) s.kind = FileKind::Link;
  s.size = static_cast<int64_t>(st.st_size);
  s.perm = st.st_mode & 07777;
  s.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  s.mtimeNs = static_cast<int32_t>(st.st_mtim.tv_nsec);
  s.dev = static_cast<uint64_t>(st.st_dev);
  s.ino = static_cast<uint64_t>(st.st_ino);
  return s;
}

}  // namespace

namespace {

// Takes ownership of dfd and closes it on every return. A name that cannot be stat'd, for example
// one removed since it was read, is dropped, so the result can be shorter than the names while
// keeping their byte order.
Result<std::vector<FsEntry>> listOpened(int dfd, const std::string& dir) {
  auto names = readDirNames(dfd, dir);
  if (!names) {
    ::close(dfd);
    return std::unexpected(names.error());
  }
  std::vector<FsEntry> out;
  out.reserve(names->size());
  for (const auto& name : *names) {
    struct stat st{};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.push_back({name, fsStatFrom(st)});
  }
  ::close(dfd);
  return out;
}

}  // namespace

// AT_FDCWD resolves relative paths against the working directory, as rename(2) does.
int renameNoReplace(const char* from, const char* to) { return renameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to); }

int renameNoReplaceAt(int fromDir, const char* from, int toDir, const char* to) {
  if (::renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
  // Only these three errors mean the flag is not offered; any other, EEXIST from a taken name
  // included, is returned with errno untouched.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // The file system cannot do it atomically: check, then rename (a narrow race,
  // the best such a file system allows).
  struct stat st{};
  // AT_SYMLINK_NOFOLLOW makes a dangling link at the target count as taken.
  if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(fromDir, from, toDir, to);
}

namespace {

// Every entry of the open folder but "." and "..", handed to `take` in the folder's order.
template <class Take>
Status eachDirEntry(int dirFd, const std::string& dirPath, Take take) {
  // A duplicate for the stream, which closes it: the caller keeps its own descriptor.
  int dup = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return std::unexpected(osError("open", dirPath, errno));
  DIR* d = ::fdopendir(dup);
  if (!d) {
    int err = errno;
    ::close(dup);
    return std::unexpected(osError("open", dirPath, err));
  }
  ::rewinddir(d);
  int readErr = 0;
  for (;;) {
    errno = 0;  // readdir reports failure only through errno
    struct dirent* e = ::readdir(d);
    if (!e) {
      readErr = errno;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    take(*e);
  }
  ::closedir(d);
  if (readErr) return std::unexpected(osError("readdir", dirPath, readErr));
  return {};
}

}  // namespace

// std::string compares its chars as unsigned bytes, so "B" comes before "a", and "a" before "b".
Result<std::vector<std::string>> readDirNames(int dirFd, const std::string& dirPath) {
  std::vector<std::string> names;
  OC_TRY(eachDirEntry(dirFd, dirPath, [&](const struct dirent& e) { names.emplace_back(e.d_name); }));
  std::sort(names.begin(), names.end());
  return names;
}

// d_type can be DT_UNKNOWN on file systems that do not report it, so callers then need a stat of
// their own.
Result<std::vector<DirName>> readDirTyped(int dirFd, const std::string& dirPath) {
  std::vector<DirName> names;
  OC_TRY(eachDirEntry(dirFd, dirPath, [&](const struct dirent& e) { names.push_back({e.d_name, e.d_type}); }));
  return names;
}

Result<std::vector<FsEntry>> LocalFs::list(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return std::unexpected(osError("open", dir, errno));
  return listOpened(dfd, dir);
}

Result<FsStat> lstatAt(int dirFd, const std::string& name, const std::string& shown) {
  struct stat st{};
  // The error names `shown` instead of the bare entry name.
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(osError("lstat", shown, errno));
  return fsStatFrom(st);
}

Status removeAt(int dirFd, const std::string& name, bool isDir, const std::string& shown) {
  // isDir chooses AT_REMOVEDIR and the verb "rmdir"; otherwise the call is unlink and the verb is
  // "remove".
  if (::unlinkat(dirFd, name.c_str(), isDir ? AT_REMOVEDIR : 0) != 0)
    return std::unexpected(osError(isDir ? "rmdir" : "remove", shown, errno));
  return {};
}

Result<bool> hardLinkAt(int fromDir, const std::string& name, int toDir, const std::string& toName,
                        const std::string& shownFrom, const std::string& shownTo) {
  if (::linkat(fromDir, name.c_str(), toDir, toName.c_str(), 0) == 0) return true;
  // EEXIST is the only error returned; every other failure, such as EXDEV across devices, becomes
  // false.
  if (errno == EEXIST) return std::unexpected(osError("link", shownFrom, shownTo, errno));
  return false;
}

Result<std::vector<FsEntry>> listFolderAt(int dirFd, const std::string& name, const std::string& shown) {
  // O_NOFOLLOW makes the open fail when `name` itself is a link, so the listing never goes through
  // a link.
  int dfd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return std::unexpected(osError("open", shown, errno));
  return listOpened(dfd, shown);
}

Result<std::vector<FsEntry>> LocalFs::listNoFollow(const std::string& dir) {
  // O_NOFOLLOW checks only the last component; links earlier in the path are still followed.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return std::unexpected(osError("open", dir, errno));
  return listOpened(dfd, dir);
}

Result<FsStat> LocalFs::stat(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(osError("stat", path, errno));
  return fsStatFrom(st);
}

Result<FsStat> LocalFs::lstat(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(osError("lstat", path, errno));
  return fsStatFrom(st);
}

Status LocalFs::mkdir(const std::string& path, uint32_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return std::unexpected(osError("mkdir", path, errno));
  return {};
}

Status LocalFs::rename(const std::string& from, const std::string& to) {
  // An existing `to` is never replaced; it fails with EEXIST.
  if (renameNoReplace(from.c_str(), to.c_str()) != 0) return std::unexpected(osError("rename", from, to, errno));
  return {};
}

Status LocalFs::removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(osError("remove", path, errno));
  return {};
}

Status LocalFs::removeDir(const std::string& path) {
  // This uses the verb "remove", where removeAt uses "rmdir" for a folder.
  if (::rmdir(path.c_str()) != 0) return std::unexpected(osError("remove", path, errno));
  return {};
}

Status LocalFs::chmod(const std::string& path, uint32_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return std::unexpected(osError("chmod", path, errno));
  return {};
}

Status LocalFs::chmodNoFollow(const std::string& path, uint32_t mode) {
  // glibc opens the entry with O_PATH and refuses a link, which closes the gap
  // between a caller's status check and the change.
  if (::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) return {};
  int err = errno;
  // EOPNOTSUPP is the only error that leads to the fallback below.
  if (err != EOPNOTSUPP) return std::unexpected(osError("chmod", path, err));
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return {};  // a link has no mode of its own
  if (::chmod(path.c_str(), mode) != 0) return std::unexpected(osError("chmod", path, errno));  // no /proc
  return {};
}

Result<std::string> LocalFs::readLink(const std::string& path) {
  std::string text(4096, '\0');
  // readlink writes no terminator and returns the length, so the buffer is cut to n.
  ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
  if (n < 0) return std::unexpected(osError("readlink", path, errno));
  text.resize(static_cast<size_t>(n));
  return text;
}

Status LocalFs::symlink(const std::string& text, const std::string& path) {
  if (::symlink(text.c_str(), path.c_str()) != 0) return std::unexpected(osError("symlink", path, errno));
  return {};
}

Status LocalFs::setTimes(const std::string& path, int64_t atime, int64_t mtime) {
  // Whole seconds only, with the nanoseconds set to zero; flags 0 follows a link and sets its
  // target's times.
  struct timespec times[2] = {{static_cast<time_t>(atime), 0}, {static_cast<time_t>(mtime), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return std::unexpected(osError("chtimes", path, errno));
  return {};
}

Result<std::string> LocalFs::realpath(const std::string& path) {
  // A null buffer makes realpath allocate the result with malloc, so it is freed once copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::unexpected(osError("realpath", path, errno));
  std::string out = resolved;
  std::free(resolved);
  return out;
}

Status LocalFs::replace(const std::string& from, const std::string& to) {
  struct stat st{}, fromSt{};
  // The sync happens only when a regular file replaces a regular file; with nothing at `to` the
  // rename runs straight away.
  if (::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::lstat(from.c_str(), &fromSt) == 0 &&
      S_ISREG(fromSt.st_mode)) {
    int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(osError("open", from, errno));
    int rc = ::fsync(fd);
    // errno is kept before close can change it; a failed sync is reported as a write error on
    // `to`.
    int err = errno;
    ::close(fd);
    if (rc != 0) return std::unexpected(osError("write", to, err));
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(osError("rename", from, to, errno));
  return {};
}

Result<std::unique_ptr<FileReader>> LocalFs::openRead(const std::string& path) {
  // O_NONBLOCK: opening a pipe must not wait for a writer; only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(osError("open", path, errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // fstat is called again to recover its errno. Otherwise a folder gives EISDIR and a pipe,
    // socket or device gives EINVAL.
    int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return std::unexpected(osError("open", path, err));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // The reader owns fd and closes it in its destructor.
  return std::make_unique<LocalFileReader>(fd, path);
}

Result<std::unique_ptr<FileWriter>> LocalFs::openWrite(const std::string& path, uint32_t mode) {
  // O_EXCL fails with EEXIST when anything exists at the path, a dangling link included; the umask
  // applies to mode.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(osError("open", path, errno));
  return std::make_unique<LocalFileWriter>(fd, path);
}

Result<std::unique_ptr<FileWriter>> LocalFs::openOverwrite(const std::string& path) {
  // Without O_CREAT a missing file fails with ENOENT, while an existing file is truncated as it is
  // opened.
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return std::unexpected(osError("open", path, errno));
  return std::make_unique<LocalFileWriter>(fd, path);
}

Status LocalFs::checkWritable(const std::string& path) {
  // O_NONBLOCK: a pipe must not hold the question up.
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  // Nothing is written and the descriptor is closed at once. Under O_NONBLOCK a pipe with no
  // reader fails with ENXIO instead of blocking.
  if (fd < 0) return std::unexpected(osError("open", path, errno));
  ::close(fd);
  return {};
}

LocalFileReader::~LocalFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> LocalFileReader::read(char* buf, size_t cap) {
  for (;;) {
    ssize_t n = ::read(fd_, buf, cap);
    // 0 means end of file; a short count is returned as it is, and EINTR retries.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return std::unexpected(osError("read", path_, errno));
  }
}

LocalFileWriter::~LocalFileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Status LocalFileWriter::write(const char* data, size_t n) {
  // After close() fd_ is -1, so later writes report EBADF.
  if (fd_ < 0) return std::unexpected(osError("write", path_, EBADF));
  return writeAll(fd_, data, n, path_);
}

Status LocalFileWriter::close() {
  if (fd_ < 0) return std::unexpected(osError("close", path_, EBADF));
  int fd = fd_;
  // fd_ is cleared before close, so neither a second close() nor the destructor closes the number
  // again, even when close fails.
  fd_ = -1;
  // A delayed write error (a full disk, a network volume) shows up here.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(osError("close", path_, errno));
  return {};
}

std::string LocalFs::join(std::string_view dir, std::string_view name) const { return joinPath(dir, name); }
std::string LocalFs::parent(std::string_view path) const { return parentPath(path); }
std::string LocalFs::clean(std::string_view path) const { return cleanPath(path); }

LocalFs& localFs() {
  // A function-local static is built on the first call, and its initialisation is thread-safe.
  static LocalFs fs;
  return fs;
}

Status probeFolder(const std::string& dir, bool readOne) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::unexpected(osError("open", dir, errno));
  errno = 0;
  // readdir returning null with errno 0 is the end of an empty stream, not a failure; errno is
  // kept before closedir can change it.
  bool failed = readOne && ::readdir(d) == nullptr && errno != 0;
  int err = errno;
  ::closedir(d);
  if (failed) return std::unexpected(osError("readdir", dir, err));
  return {};
}

Result<bool> folderIsEmpty(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::unexpected(osError("open", dir, errno));
  bool empty = true;
  // The loop stops at the first entry other than "." and "..", so a large folder is not read to
  // the end.
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

Result<size_t> readLocalAt(const std::string& path, int64_t offset, char* buf, size_t n) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(osError("open", path, errno));
  for (;;) {
    // pread leaves the descriptor's offset alone. One call can return fewer than n bytes, and 0 at
    // or past the end; UniqueFd closes the file on every return.
    ssize_t got = ::pread(fd.get(), buf, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return std::unexpected(osError("read", path, errno));
  }
}

}  // namespace oc
