#include "transfer/transferfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_writer.h"
#include "core/fileio.h"
#include "core/oserror.h"
#include "fs/local_fs.h"
#include "transfer/copyguard.h"
#include "transfer/localcopy_linux.h"
#include "transfer/transferlocal.h"

namespace oc {
namespace {

// A stream from a descriptor that stays open (the caller closes it).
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

}  // namespace

void setOpenFileTime(int fd, int64_t mtime) {
  const struct timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  (void)::futimens(fd, times);
}

bool readSmallFile(const std::string& path, int64_t upTo, SFTPConn::NewFile& f) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st{};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > upTo) return false;
  f.data.resize(static_cast<size_t>(st.st_size) + 1);  // one more, to see a file that grew
  size_t got = 0;
  while (got < f.data.size()) {
    ssize_t n = ::read(fd.get(), f.data.data() + got, f.data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > static_cast<size_t>(st.st_size)) return false;
  f.data.resize(got);
  f.mode = st.st_mode & 0777;
  f.mtime = st.st_mtim.tv_sec;
  return true;
}

Status copyLocalToLocal(const std::string& src, const std::string& dst, bool pipelined, const CopyProgress& progress,
                        const CopyCtl& ctl, const Confined& place) {
  // The same steps as transferFile, with the descriptors at hand: a folder of
  // small files costs about as many system calls per file as a plain cp.
  UniqueFd in(::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // a pipe must not block the open
  struct stat ss{};
  if (!in.valid() || ::fstat(in.get(), &ss) != 0) return std::unexpected(osError("open", src, errno));
  if (!S_ISREG(ss.st_mode)) return std::unexpected(osError("open", src, S_ISDIR(ss.st_mode) ? EISDIR : EINVAL));
  const unsigned newMode = ss.st_mode & 0777;

  auto content = [&](int out) -> Status {
    std::optional<Status> copied =
        copyInKernel(in.get(), out, pipelined ? kPipelinedChunk : kPlainChunk, src, dst, progress, ctl);
    if (!copied) {
      FdReader reader(in.get(), src);
      FdWriter writer(out, dst);
      copied = copyStream(writer, reader, pipelined, progress, ctl);
    }
    OC_TRY(*copied);
    const struct timespec times[2] = {ss.st_mtim, ss.st_mtim};
    (void)::futimens(out, times);  // a time that cannot be set does not fail the copy
    return {};
  };

  if (place.active()) {
    // A sync's file: in the folder reached without links, through an unnamed file
    // or a temporary with its time already set, so that even a kill leaves either
    // no file or the whole one under the name.
    std::string name;
    OC_ASSIGN_OR_RETURN(UniqueFd dir, openPlace(place, name));
    return replaceFileAt(dir.get(), name, dst, content, WriteOptions{.mode = newMode, .unnamedNew = true});
  }

  // A new file that fits in one chunk moves in a single kernel call, so it is
  // created under its own name (exclusively: never over an existing file) and
  // removed again on failure: a folder of small files then costs no more per file
  // than a plain cp. Everything else goes through the file writer.
  if (ss.st_size < static_cast<off_t>(kPlainChunk)) {
    UniqueFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newMode));
    if (out.valid()) {
      Status s = content(out.get());
      if (s && !out.close()) s = std::unexpected(osError("close", dst, errno));
      if (!s) {
        out.reset();
        ::unlink(dst.c_str());
      }
      return s;
    }
    if (errno != EEXIST) return std::unexpected(osError("open", dst, errno));
  }
  OC_ASSIGN_OR_RETURN(TargetPlan plan, planTarget(localFs(), dst));
  if (plan.exists && plan.st.isRegular() && plan.st.dev == static_cast<uint64_t>(ss.st_dev) &&
      plan.st.ino == static_cast<uint64_t>(ss.st_ino))
    return fail(kCopySameFile, ErrCode::SameFile);
  return replaceFile(dst, content, WriteOptions{.mode = newMode, .unnamedNew = true});
}

}  // namespace oc
