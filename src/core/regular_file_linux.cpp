#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/oserror.h"

namespace oc {
namespace {

Error openError(const std::string& path, int err) {
  return osError("open", path, err);
}

}  // namespace

std::string_view specialFileKind(unsigned mode) {
  if (S_ISDIR(mode)) return "Ordner";
  if (S_ISFIFO(mode)) return "Pipe";
  if (S_ISSOCK(mode)) return "Socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "Gerät";
  return "Sonderdatei";
}

Result<UniqueFd> openRegularFile(const std::string& path) {
  // O_NONBLOCK: opening a pipe would wait for a writer, some devices for their line.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::unexpected(openError(path, errno));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(openError(path, errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(Error{"open " + path + ": keine reguläre Datei (" + std::string(specialFileKind(st.st_mode)) +
                                     ")",
                                 S_ISDIR(st.st_mode) ? ErrCode::IsDir : ErrCode::BadArgument, 0});
  // Reads of a regular file never wait anyway; the flag goes so that nothing sees it.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace oc
