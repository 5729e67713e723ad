/*
 * Hands a local copy to the kernel's copy_file_range, checking the job's stop flag before each
 * chunk and reporting each chunk's byte count.
 */
#include "transfer/localcopy_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "core/oserror.h"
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
      // Only a refusal on the first call means these files cannot be copied in the kernel, so the
      // caller can still fall back; after bytes moved it is a real failure.
      if (first && (err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ETXTBSY))
        return std::nullopt;
      // Which end failed is not told; a full disk (the usual case) is the target's.
      return std::unexpected(osError(err == EIO ? "read" : "write", err == EIO ? src : dst, err));
    }
    if (n == 0) return Status{};
    if (progress) progress(static_cast<int64_t>(n));
  }
}

}  // namespace oc
