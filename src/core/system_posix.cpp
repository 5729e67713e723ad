/*
 * Answers each question of system.h with one or two POSIX calls and keeps no state. A failed call
 * shows up as false, -1 or an empty string.
 */
#include "core/system.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace oc {

bool runningAsAdmin() { return ::geteuid() == 0; }

uint32_t userNumber() { return static_cast<uint32_t>(::getuid()); }

uint32_t processNumber() { return static_cast<uint32_t>(::getpid()); }

bool isOwnFolder(const std::string& path) {
  struct stat st{};
  // lstat does not follow links, so a link to a folder is not a directory here. Ownership is
  // compared with the effective user id.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool isRunnableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string currentDir() {
  std::vector<char> buf(PATH_MAX);
  return ::getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string();
}

bool makeTempDir(std::string& pattern) { return ::mkdtemp(pattern.data()) != nullptr; }

int makeTempFile(std::string& pattern, size_t suffixLength) {
  return ::mkstemps(pattern.data(), static_cast<int>(suffixLength));
}

bool waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  // poll returns 0 on timeout and -1 on error, and both give false.
  return ::poll(&p, 1, timeoutMs) > 0;
}

void shutdownSocket(int fd) { ::shutdown(fd, SHUT_RDWR); }

}  // namespace oc
