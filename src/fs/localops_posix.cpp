#include "fs/localops.h"

#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/oserror.h"
#include "core/paths.h"
#include "core/text.h"
#include "fs/local_fs.h"

namespace oc {
namespace {

// Same entry under another spelling: renaming "a" to itself, or to "A" where the
// file system ignores case. A second hard link with another name is not the same entry.
bool sameEntryRespelled(const std::string& from, const std::string& to) {
  if (cleanPath(from) == cleanPath(to)) return true;
  struct stat a{}, b{}, pa{}, pb{};
  if (::lstat(from.c_str(), &a) != 0 || ::lstat(to.c_str(), &b) != 0) return false;
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return false;
  if (::stat(parentPath(from).c_str(), &pa) != 0 || ::stat(parentPath(to).c_str(), &pb) != 0) return false;
  if (pa.st_dev != pb.st_dev || pa.st_ino != pb.st_ino) return false;
  std::string nameFrom = cleanPath(from), nameTo = cleanPath(to);
  nameFrom = nameFrom.substr(nameFrom.rfind('/') + 1);
  nameTo = nameTo.substr(nameTo.rfind('/') + 1);
  return foldCase(nameFrom) == foldCase(nameTo);
}

}  // namespace

Status localRename(const std::string& oldRaw, const std::string& newRaw) {
  std::string from = expandHome(oldRaw), to = expandHome(newRaw);
  if (renameNoReplace(from.c_str(), to.c_str()) == 0) return {};
  int err = errno;
  if (err != EEXIST && err != ENOTEMPTY) return std::unexpected(osError("rename", from, to, err));
  if (sameEntryRespelled(from, to)) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    return std::unexpected(osError("rename", from, to, errno));
  }
  return fail("rename " + from + " " + to + ": Ziel existiert bereits", ErrCode::Exists);
}

}  // namespace oc
