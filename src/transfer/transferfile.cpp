#include "transfer/transferfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>

#include "core/atomic_file.h"
#include "core/ids.h"
#include "core/paths.h"
#include "fs/local_fs.h"
#include "fs/tree.h"
#include "remote/sftpclient.h"
#include "transfer/copyguard.h"

namespace oc {
namespace {

constexpr const char* kWriteTestName = ".orlith-writetest";

// A temporary name no other copy uses: a random part drawn once per process and a
// counter (the file is created exclusively, so a clash could only fail, never mix).
std::string tempName() {
  static const std::string prefix = [] {
    unsigned char bytes[6] = {};
    if (!randomBytes(bytes, sizeof bytes)) {
      unsigned pid = static_cast<unsigned>(::getpid());
      for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(pid >> (8 * (i % 4)));
    }
    std::string hex;
    char buf[3];
    for (unsigned char b : bytes) {
      std::snprintf(buf, sizeof buf, "%02x", b);
      hex += buf;
    }
    return hex;
  }();
  static std::atomic<uint64_t> counter{0};
  return ".oc-copy-" + prefix + "-" + std::to_string(counter++);
}

// Errors about the temporary name the user never sees are told about the target.
Error aboutTarget(Error e, const std::string& temp, const std::string& target) {
  if (temp.empty()) return e;
  for (size_t at = e.message.find(temp); at != std::string::npos; at = e.message.find(temp, at + target.size()))
    e.message.replace(at, temp.size(), target);
  return e;
}

// Local to local inside the kernel, in the chunks copyStream would use, with the
// same checks between them. Nothing when the kernel cannot copy between these
// two files: the caller then moves the bytes itself.
std::optional<Status> kernelCopy(int in, int out, size_t chunk, const std::string& src, const std::string& dst,
                                 const CopyProgress& progress, const CopyCtl& ctl) {
  for (bool first = true;; first = false) {
    if (ctl.stop()) return std::unexpected(errCancelled());
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
    if (n < 0) {
      int err = errno;
      if (err == EINTR) continue;
      if (first && (err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ETXTBSY))
        return std::nullopt;
      // Which end failed is not told; a full disk (the usual case) is the target's.
      return std::unexpected(osError(err == EIO ? "read" : "write", err == EIO ? src : dst, err));
    }
    if (n == 0) return Status{};
    if (progress) progress(static_cast<int64_t>(n));
  }
}

// Whether an unnamed file can be given a name later: through /proc, as linkat with
// AT_EMPTY_PATH needs a privilege.
bool canLinkUnnamed() {
  static const bool ok = ::access("/proc/self/fd", X_OK) == 0;
  return ok;
}

struct LocalFd {
  int fd = -1;
  explicit LocalFd(int f = -1) : fd(f) {}
  LocalFd(const LocalFd&) = delete;
  LocalFd& operator=(const LocalFd&) = delete;
  ~LocalFd() { close(); }
  bool close() {
    if (fd < 0) return true;
    int f = fd;
    fd = -1;
    return ::close(f) == 0 || errno == EINTR;
  }
};

// Streams over descriptors that stay open (the caller closes them).
struct FdReader : FileReader {
  FdReader(int fd, const std::string& path) : fd(fd), path(path) {}
  Result<size_t> read(char* buf, size_t cap) override {
    for (;;) {
      ssize_t n = ::read(fd, buf, cap);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return std::unexpected(osError("read", path, errno));
    }
  }
  int fd;
  const std::string& path;
};

struct FdWriter : FileWriter {
  FdWriter(int fd, const std::string& path) : fd(fd), path(path) {}
  Status write(const char* data, size_t n) override {
    while (n > 0) {
      ssize_t w = ::write(fd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return std::unexpected(osError("write", path, errno));
      data += w;
      n -= static_cast<size_t>(w);
    }
    return {};
  }
  Status close() override { return {}; }
  int fd;
  const std::string& path;
};

}  // namespace

Status transferFile(Fs& srcFs, const std::string& src, Fs& dstFs, const std::string& dst, bool pipelined,
                    const CopyProgress& progress, const CopyCtl& ctl) {
  std::optional<uint32_t> keepPerm;
  if (auto old = dstFs.lstat(dst)) {
    if (old->isDir()) return fail("open " + dst + ": " + systemErrorText(EISDIR));
    if (old->isRegular()) keepPerm = old->perm & 07777;
  }
  OC_ASSIGN_OR_RETURN(auto reader, srcFs.openRead(src));
  bool dstLocal = dynamic_cast<LocalFs*>(&dstFs) != nullptr;
  std::string temp = dstFs.join(parentPath(dst), tempName());
  auto writer = dstFs.openWrite(temp, keepPerm ? *keepPerm : dstLocal ? 0666 : 0644);
  if (!writer) return std::unexpected(aboutTarget(writer.error(), temp, dst));

  std::optional<Status> copied;
  auto* localIn = dynamic_cast<LocalFileReader*>(reader.get());
  auto* localOut = dynamic_cast<LocalFileWriter*>(writer->get());
  if (localIn && localOut)
    copied = kernelCopy(localIn->fd(), localOut->fd(), pipelined ? kPipelinedChunk : kPlainChunk, src, dst, progress, ctl);
  if (!copied) copied = copyStream(**writer, *reader, pipelined, progress, ctl);
  Status s = *copied;
  if (s) s = (*writer)->close();
  writer->reset();  // a writer not closed above is abandoned here
  reader.reset();
  if (!s) {
    (void)dstFs.removeFile(temp);
    return std::unexpected(aboutTarget(s.error(), temp, dst));
  }
  // The permission bits a umask took away from the replaced file come back.
  if (keepPerm) (void)dstFs.chmod(temp, *keepPerm);
  if (auto st = srcFs.stat(src)) (void)dstFs.setTimes(temp, st->mtime, st->mtime);
  if (Status r = dstFs.replace(temp, dst); !r) {
    (void)dstFs.removeFile(temp);
    return std::unexpected(aboutTarget(r.error(), temp, dst));
  }
  return {};
}

Status copyLocalToLocal(const std::string& src, const std::string& dst, bool pipelined, const CopyProgress& progress,
                        const CopyCtl& ctl) {
  // The same steps as transferFile, with the descriptors at hand: a folder of
  // small files costs about as many system calls per file as a plain cp.
  LocalFd in(::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // a pipe must not block the open
  struct stat ss{};
  if (in.fd < 0 || ::fstat(in.fd, &ss) != 0) return std::unexpected(osError("open", src, errno));
  if (!S_ISREG(ss.st_mode)) return std::unexpected(osError("open", src, S_ISDIR(ss.st_mode) ? EISDIR : EINVAL));

  // A target that exists is replaced through a named temporary and rename. A new
  // target is written as an unnamed file in the target folder and linked in when
  // complete: nothing to clean up on a cancel, not even after a crash. A new file
  // that fits in one chunk moves in a single kernel call, so it is created under
  // its name (exclusively: never over an existing file) and removed again on
  // failure: a folder of small files then costs no more per file than a plain cp.
  LocalFd out;
  bool direct = false;
  if (ss.st_size < static_cast<off_t>(kPlainChunk)) {
    out.fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    direct = out.fd >= 0;
    if (!direct && errno != EEXIST) return std::unexpected(osError("open", dst, errno));
  }
  struct stat ds{};
  bool replacing = false;
  if (!direct) {
    bool exists = ::stat(dst.c_str(), &ds) == 0;
    if (exists && ds.st_dev == ss.st_dev && ds.st_ino == ss.st_ino) return fail(kCopySameFile);
    if (exists && S_ISDIR(ds.st_mode)) return std::unexpected(osError("open", dst, EISDIR));
    replacing = exists && S_ISREG(ds.st_mode);
  }
  std::string dir = parentPath(dst), temp;
  if (!direct && !replacing && canLinkUnnamed()) out.fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  bool unnamed = out.fd >= 0 && !direct;
  if (out.fd < 0) {
    temp = joinPath(dir, tempName());
    out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? ds.st_mode & 07777 : 0666);
    if (out.fd < 0) return std::unexpected(osError("open", dst, errno));
  }
  auto abandon = [&](Error e) {
    out.close();
    if (!temp.empty()) ::unlink(temp.c_str());
    if (direct) ::unlink(dst.c_str());
    return std::unexpected(aboutTarget(std::move(e), temp, dst));
  };

  size_t chunk = pipelined ? kPipelinedChunk : kPlainChunk;
  std::optional<Status> copied = kernelCopy(in.fd, out.fd, chunk, src, dst, progress, ctl);
  if (!copied) {
    FdReader reader(in.fd, src);
    FdWriter writer(out.fd, dst);
    copied = copyStream(writer, reader, pipelined, progress, ctl);
  }
  if (!*copied) return abandon(copied->error());

  const struct timespec times[2] = {ss.st_mtim, ss.st_mtim};
  (void)::futimens(out.fd, times);  // a time that cannot be set does not fail the copy
  if (replacing) {
    // The good old file goes only when the new one is on disk, with its permissions.
    (void)::fchmod(out.fd, ds.st_mode & 07777);
    if (::fsync(out.fd) != 0) return abandon(osError("write", dst, errno));
  }
  if (unnamed) {
    std::string self = "/proc/self/fd/" + std::to_string(out.fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, dst.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      int err = errno;
      if (err != EEXIST) return abandon(osError("copy", src, dst, err));
      // Someone made the target meanwhile: replace it as any existing one.
      temp = joinPath(dir, tempName());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        temp.clear();
        return abandon(osError("copy", src, dst, errno));
      }
    }
  }
  if (!out.close()) {
    int err = errno;
    if (unnamed && temp.empty()) ::unlink(dst.c_str());  // linked above, and it was new
    return abandon(osError("close", dst, err));
  }
  if (!temp.empty() && ::rename(temp.c_str(), dst.c_str()) != 0) return abandon(osError("copy", src, dst, errno));
  return {};
}

Status uploadFileTo(SFTPConn& conn, const std::string& localSrc, const std::string& remoteDst, bool pipelined,
                    const CopyProgress& progress, const CopyCtl& ctl) {
  return transferFile(localFs(), localSrc, conn, remoteDst, pipelined, progress, ctl);
}

Status downloadFileTo(SFTPConn& conn, const std::string& remoteSrc, const std::string& localDst, bool pipelined,
                      const CopyProgress& progress, const CopyCtl& ctl) {
  return transferFile(conn, remoteSrc, localFs(), localDst, pipelined, progress, ctl);
}

Status checkDstWritable(bool local, SFTPConn* conn, const std::string& folder) {
  auto noWrite = [&](const std::string& why) { return fail("no-write|" + folder + "|" + why); };
  if (!local && !conn) return noWrite("no connection");
  Fs& fs = local ? static_cast<Fs&>(localFs()) : static_cast<Fs&>(*conn);
  if (Status made = makeDirs(fs, folder, 0755); !made) return noWrite(made.error().message);
  std::string probe = fs.join(folder, kWriteTestName);
  auto w = fs.openWrite(probe, 0644);
  if (!w && fs.lstat(probe)) {  // left over from a test whose removal failed
    (void)fs.removeFile(probe);
    w = fs.openWrite(probe, 0644);
  }
  if (!w) return noWrite(w.error().message);
  Status closed = (*w)->close();
  w->reset();
  (void)fs.removeFile(probe);
  if (!closed) return noWrite(closed.error().message);
  return {};
}

}  // namespace oc
