// An exclusive lock on a file between processes. The system drops it when the
// holder dies, so a crashed holder never blocks the next one.
#pragma once

#include <string>

namespace oc {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();  // releases the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on `path` (made with 0600 when missing) without waiting; false
  // when another process holds it or the file cannot be opened.
  bool tryLock(const std::string& path);

 private:
  int fd_ = -1;
};

}  // namespace oc
