#include "core/config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "core/paths.h"

namespace oc {
namespace {

void makeDirs(const std::string& path, mode_t mode) {
  if (path.empty() || path == "/" || path == ".") return;
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return;
  makeDirs(parentPath(path), mode);
  ::mkdir(path.c_str(), mode);
}

// Threads of this process queue here before they ask for the file lock, which then
// only has other processes to wait for (and works the same where flock is emulated
// by per-process record locks).
std::mutex settingsMu;

}  // namespace

std::string configDir() {
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
    base = x;
  } else if (auto home = homeDir()) {
    base = joinPath(*home, ".config");
  } else {
    base = ".";
  }
  std::string dir = joinPath(base, "OrlithCommander");
  makeDirs(dir, 0700);
  // Sessions, host keys and settings are nobody else's business, also in a folder
  // made by an older version or by hand with the umask's wider modes.
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
    ::chmod(dir.c_str(), st.st_mode & 0700);
  return dir;
}

std::string configFile(const std::string& name) { return joinPath(configDir(), name); }

std::string dataDir() {
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
    base = x;
  } else if (auto home = homeDir()) {
    base = joinPath(joinPath(*home, ".local"), "share");
  } else {
    base = ".";
  }
  std::string dir = joinPath(base, "OrlithCommander");
  makeDirs(dir, 0700);
  return dir;
}

SettingsLock::SettingsLock() {
  settingsMu.lock();
  fd_ = ::open(configFile(".settings.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

SettingsLock::~SettingsLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
  settingsMu.unlock();
}

}  // namespace oc
