/*
 * Holds an exclusive flock, taken without waiting, on a file opened read-write (created 0600 when
 * missing); the descriptor stays open until the destructor closes it.
 */
#include "core/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace oc {

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

bool FileLock::tryLock(const std::string& path) {
  // Already held by this object, so nothing is opened again.
  if (fd_ >= 0) return true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace oc
