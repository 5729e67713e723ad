#include "core/fileio.h"

#include <unistd.h>

#include <cerrno>

#include "core/oserror.h"

namespace oc {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool UniqueFd::close() {
  if (fd_ < 0) return true;
  int f = release();
  // On Linux the descriptor is gone even when close reports EINTR.
  return ::close(f) == 0 || errno == EINTR;
}

Status writeAll(int fd, const char* data, size_t n, const std::string& path) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(osError("write", path, errno));
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

}  // namespace oc
