#include "fs/localcopy.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/paths.h"
#include "fs/local_fs.h"
#include "fs/tree.h"
#include "transfer/copyguard.h"

namespace oc {
namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

std::string randomSuffix() {
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned> counter{0};
    unsigned n = counter++ ^ static_cast<unsigned>(::getpid());
    std::memcpy(bytes, &n, sizeof n);
  }
  std::string out;
  char buf[3];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

// A new, unique hidden sibling of `target` ("oc-" as every temporary of ours),
// created 0666 so that the umask applies as to any new file.
Result<std::string> createTempSibling(const std::string& target, Fd& out) {
  std::string dir = parentPath(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = joinPath(dir, ".oc-copy-" + randomSuffix());
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out.fd = fd;
      return name;
    }
    if (errno != EEXIST) return std::unexpected(osError("open", target, errno));
  }
  return std::unexpected(osError("open", target, EEXIST));
}

Status writeAll(int fd, const char* data, size_t n, const std::string& target) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(osError("write", target, errno));
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

Status copyBytes(int in, int out, const std::string& source, const std::string& target) {
  constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buf(new char[kChunk]);
  for (;;) {
    ssize_t r = ::read(in, buf.get(), kChunk);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(osError("read", source, errno));
    }
    if (r == 0) return {};
    OC_TRY(writeAll(out, buf.get(), static_cast<size_t>(r), target));
  }
}

// Makes `target` a link with the same text as the link `source`; an existing link
// at the target is replaced, anything else there is an error.
Status copyLinkAsLink(const std::string& source, const std::string& target) {
  std::string text(4096, '\0');
  ssize_t n = ::readlink(source.c_str(), text.data(), text.size());
  if (n < 0) return std::unexpected(osError("readlink", source, errno));
  text.resize(static_cast<size_t>(n));
  if (::symlink(text.c_str(), target.c_str()) == 0) return {};
  int err = errno;
  struct stat st{};
  if (err == EEXIST && ::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(target.c_str()) == 0 &&
      ::symlink(text.c_str(), target.c_str()) == 0)
    return {};
  return std::unexpected(osError("symlink", target, err));
}

}  // namespace

Status copyFile(const std::string& source, const std::string& target) {
  OC_TRY(refuseSameFile(source, target));
  // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused below.
  Fd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.fd < 0) return std::unexpected(osError("open", source, errno));
  struct stat st{};
  if (::fstat(in.fd, &st) != 0) return std::unexpected(osError("stat", source, errno));
  if (!S_ISREG(st.st_mode)) return fail("copy " + source + ": keine normale Datei");
  ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);

  struct stat old{};
  bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  Fd out;
  OC_ASSIGN_OR_RETURN(std::string temp, createTempSibling(target, out));
  Status s = copyBytes(in.fd, out.fd, source, target);
  if (s && replacing) {
    // The good old file goes only when the new one is safely on disk.
    if (::fchmod(out.fd, old.st_mode & 0777) != 0 || ::fsync(out.fd) != 0) s = std::unexpected(osError("write", target, errno));
  }
  if (::close(out.release()) != 0 && s) s = std::unexpected(osError("write", target, errno));
  if (s && ::rename(temp.c_str(), target.c_str()) != 0) s = std::unexpected(osError("copy", source, target, errno));
  if (!s) ::unlink(temp.c_str());
  return s;
}

Status copyDirRecursive(const std::string& source, const std::string& target) {
  LocalFs& fs = localFs();
  OC_TRY(makeDirs(fs, target, 0755));
  OC_ASSIGN_OR_RETURN(auto entries, fs.list(source));
  for (const auto& e : entries) {
    std::string from = joinPath(source, e.name), to = joinPath(target, e.name);
    if (e.st.isDir()) {
      OC_TRY(copyDirRecursive(from, to));
    } else if (e.st.isRegular()) {
      OC_TRY(copyFile(from, to));
    } else if (e.st.isLink()) {
      // A link to a file is copied as the file's content. A link to a folder is not
      // followed (it could lead back into the tree or far outside it) and, like a
      // dangling link, is made again as a link.
      auto pointee = fs.stat(from);
      if (pointee && pointee->isRegular()) OC_TRY(copyFile(from, to));
      else if (!pointee || pointee->isDir()) OC_TRY(copyLinkAsLink(from, to));
    }
    // Pipes, sockets and devices have no content to copy.
  }
  return {};
}

Status localCopy(const std::string& rawSource, const std::string& rawFolder) {
  std::string source = expandHome(rawSource), folder = expandHome(rawFolder);
  struct stat st{};
  if (::stat(source.c_str(), &st) != 0) return std::unexpected(osError("stat", source, errno));
  std::string clean = cleanPath(source);
  std::string name = clean.substr(clean.rfind('/') + 1);
  std::string target = joinPath(folder, name);
  OC_TRY(copyTargetConflict(source, target));
  if (S_ISDIR(st.st_mode)) return copyDirRecursive(source, target);
  return copyFile(source, target);
}

}  // namespace oc
