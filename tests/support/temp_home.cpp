/*
 * Gives each test a private HOME and XDG_CONFIG_HOME under /tmp. It records whether each variable
 * was set before and to what, so the destructor can restore or unset it, and it removes the folder
 * afterwards. Small file helpers and waitExitWithin, which polls for a child's end, sit beside it.
 */
#include "support/temp_home.h"

#include <stdlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace oc::testing {

TempHome::TempHome() {
  char tmpl[] = "/tmp/oc-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  home_ = tmpl;
  // hadHome_ and hadXdg_ tell an unset variable from an empty one, so the destructor unsets what
  // was unset before.
  if (const char* h = getenv("HOME")) {
    hadHome_ = true;
    oldHome_ = h;
  }
  if (const char* x = getenv("XDG_CONFIG_HOME")) {
    hadXdg_ = true;
    oldXdg_ = x;
  }
  setenv("HOME", home_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
}

TempHome::~TempHome() {
  if (hadHome_) setenv("HOME", oldHome_.c_str(), 1);
  else unsetenv("HOME");
  if (hadXdg_) setenv("XDG_CONFIG_HOME", oldXdg_.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  std::error_code ec;
  // Give folders made read-only by a test their write bit back so they can go.
  for (auto it = std::filesystem::recursive_directory_iterator(home_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(home_, ec);
}

void TempHome::writeFile(const std::string& rel, const std::string& data) const {
  std::filesystem::path p = path(rel);
  // Missing parent folders are made first, so writeFile("a/b/c.txt", ...) works in an empty home.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

void TempHome::makeDir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }

std::string TempHome::readFile(const std::string& absPath) {
  std::ifstream in(absPath, std::ios::binary);
  if (!in) return "<missing>";
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (auto* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
    ::closedir(d);
  }
  return out;
}

int64_t fileMtime(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mtime;
}

void setFileMtime(const std::string& path, int64_t seconds) {
  // The access time and the modification time are both set to the same whole second.
  struct timespec ts[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

std::optional<int> waitExitWithin(int& pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The do-while checks at least once, so a limit of zero still reaps a child that has already
  // ended; after that it polls every 20 ms. The result is the raw wait status, not the exit code.
  do {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

}  // namespace oc::testing
