#include "core/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/oserror.h"

namespace oc {

FolderLock::~FolderLock() {
  if (handle_ >= 0) ::close(handle_);
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

Result<FolderLock> FolderLock::take(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(osError("open", path, errno));
  // Each open file description locks on its own, so a second take in this process
  // is refused like one from another process.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return fail("in Gebrauch: " + path, ErrCode::Busy);
    return std::unexpected(osError("flock", path, err));
  }
  FolderLock lock;
  lock.handle_ = fd;
  return lock;
}

}  // namespace oc
