/*
 * Walks `rel` one name at a time, opening each with openat from the descriptor of the folder above
 * and replacing that descriptor as it goes; `path` is built only for the error texts.
 */
#include "core/folder_at.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/oserror.h"

namespace oc {

Result<UniqueFd> openFolderBelow(const std::string& root, std::string_view rel, bool create, bool* madeLast) {
  if (madeLast) *madeLast = false;
  UniqueFd at(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at.valid()) return std::unexpected(osError("open", root, errno));
  std::string path = root;
  size_t start = 0;
  while (start < rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string name(rel.substr(start, slash - start));
    start = slash + 1;
    if (!isPlainName(name)) return std::unexpected(osError("open", path + "/" + name, EINVAL));
    path += "/" + name;
    // At most one mkdirat per name: after it, or after an EEXIST from a folder made meanwhile, the
    // open is retried once, and ENOENT on that retry is an error.
    for (int attempt = 0;; ++attempt) {
      int fd = ::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        at.reset(fd);
        break;
      }
      int err = errno;
      if (err == ENOENT && create && attempt == 0) {
        if (::mkdirat(at.get(), name.c_str(), 0755) == 0) {
          // True only for the last name: for "a/b", start is 4 after "b", past the size 3.
          if (madeLast) *madeLast = start >= rel.size();
          continue;
        }
        if (errno == EEXIST) continue;
        return std::unexpected(osError("mkdir", path, errno));
      }
      struct stat st{};
      // A link under O_NOFOLLOW with O_DIRECTORY fails as ENOTDIR or ELOOP; fstatat tells it apart
      // from a plain file, which keeps the generic error.
      if ((err == ENOTDIR || err == ELOOP) && ::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        return fail(kThroughLink + path, ErrCode::Io);
      return std::unexpected(osError("open", path, err));
    }
  }
  return at;
}

}  // namespace oc
