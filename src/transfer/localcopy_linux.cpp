#include "transfer/localcopy_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "fs/local_fs.h"

namespace oc {

std::optional<Status> copyInKernel(int in, int out, size_t chunk, const std::string& src, const std::string& dst,
                                   const CopyProgress& progress, const JobControl& ctl) {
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

int openUnnamedFile(const std::string& dir, unsigned mode) {
  // The name is given later through /proc, as linkat with AT_EMPTY_PATH needs a privilege.
  static const bool canLink = ::access("/proc/self/fd", X_OK) == 0;
  if (!canLink) return -1;
  return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

bool linkUnnamedFile(int fd, const std::string& path) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace oc
