// The local file system's free space, apart from the rest of LocalFs.
#include <sys/statvfs.h>

#include <cerrno>

#include "core/oserror.h"
#include "fs/local_fs.h"

namespace oc {

Result<int64_t> LocalFs::freeSpace(const std::string& path) {
  struct statvfs st{};
  while (::statvfs(path.c_str(), &st) != 0) {
    if (errno != EINTR) return std::unexpected(osError("statvfs", path, errno));
  }
  // What an unprivileged writer may use, not the blocks kept for root.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

}  // namespace oc
