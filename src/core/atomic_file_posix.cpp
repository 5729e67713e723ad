/*
 * Reads files whole on POSIX. Both entry points open the path and pass the descriptor to readRest,
 * which appends 64 KiB reads until end of file. readRegularFile first checks the type and size
 * through fstat on the open descriptor.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/fileio.h"
#include "core/oserror.h"

namespace oc {

namespace {

// The rest of the file open as `fd`, refused as soon as it passes `maxBytes`.
Result<std::string> readRest(int fd, const std::string& path, size_t maxBytes) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read cut short by a signal is retried.
      if (errno == EINTR) continue;
      return std::unexpected(osError("lesen", path, errno));
    }
    if (n == 0) return out;
    // Checked before appending, so a file that grows past maxBytes while it is read is refused
    // without holding more than maxBytes.
    if (out.size() + static_cast<size_t>(n) > maxBytes)
      return fail("Datei zu groß (mehr als " + std::to_string(maxBytes) + " Bytes): " + path, ErrCode::BadArgument);
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

Result<std::string> readFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(osError("öffnen", path, errno));
  return readRest(fd.get(), path, SIZE_MAX);
}

Result<std::string> readRegularFile(const std::string& path, size_t maxBytes) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(osError("öffnen", path, errno));
  auto tooLarge = [&] {
    return fail("Datei zu groß (mehr als " + std::to_string(maxBytes) + " Bytes): " + path, ErrCode::BadArgument);
  };
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(osError("lesen", path, errno));
  if (!S_ISREG(st.st_mode)) {
    // A directory gets ErrCode::IsDir; any other file that is not regular gets BadArgument.
    return fail("keine reguläre Datei: " + path, S_ISDIR(st.st_mode) ? ErrCode::IsDir : ErrCode::BadArgument);
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge();
  return readRest(fd.get(), path, maxBytes);
}

}  // namespace oc
