// An exclusive lock on a folder that ends with its holder: the process that made a
// working folder holds it while it works there, so that another run can tell a
// folder left behind by a killed run from one that is still in use.
#pragma once

#include <string>

#include "core/error.h"

namespace oc {

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on the folder `path` without waiting and without following a
  // link; fails with code busy while another holder (this process included) has it.
  static Result<FolderLock> take(const std::string& path);

 private:
  int handle_ = -1;
};

}  // namespace oc
