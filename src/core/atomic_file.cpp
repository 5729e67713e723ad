#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/fileio.h"
#include "core/paths.h"

namespace oc {
namespace {

std::unexpected<Error> errnoError(const char* op, const std::string& path, int err) {
  return std::unexpected(Error{std::string(op) + " " + path + ": " + systemErrorText(err), errCodeFromErrno(err), err});
}

// Writes, syncs and closes `fd`; closes it on every way out.
Status finishFile(int fd, const std::string& tempPath, std::string_view data, unsigned mode) {
  Status written = writeAll(fd, data.data(), data.size(), tempPath);
  int err = written ? 0 : written.error().sysErrno;
  if (!err && ::fchmod(fd, mode) != 0) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) return errnoError("schreiben", tempPath, err);
  return {};
}

}  // namespace

std::string systemErrorText(int err) {
  char buf[256];
  // GNU strerror_r returns the text, possibly not in buf.
  return std::string(strerror_r(err, buf, sizeof buf));
}

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errnoError("öffnen", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return errnoError("lesen", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> readRegularFile(const std::string& path, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errnoError("öffnen", path, errno);
  auto tooLarge = [&] {
    ::close(fd);
    return fail("Datei zu groß (mehr als " + std::to_string(maxBytes) + " Bytes): " + path, ErrCode::BadArgument);
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return errnoError("lesen", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("keine reguläre Datei: " + path, S_ISDIR(st.st_mode) ? ErrCode::IsDir : ErrCode::BadArgument);
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge();
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return errnoError("lesen", path, err);
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > maxBytes) return tooLarge();
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  std::string dir = parentPath(path);
  std::string base = path.substr(path.rfind('/') + 1);
  std::string tmpl = joinPath(dir, "." + base + ".oc-XXXXXX");
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return errnoError("anlegen", tmpl, errno);
  Status s = finishFile(fd, tmpl, data, mode);
  if (s && ::rename(tmpl.c_str(), path.c_str()) != 0) s = errnoError("umbenennen", path, errno);
  if (!s) ::unlink(tmpl.c_str());
  return s;
}

}  // namespace oc
