// A throwaway home and configuration folder for one test, with helpers to make
// files in it. HOME and XDG_CONFIG_HOME point into it while the object lives.
#pragma once

#include <cstdint>
#include <chrono>
#include <optional>
#include <set>
#include <string>

namespace oc::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& home() const { return home_; }
  std::string path(const std::string& rel) const { return home_ + "/" + rel; }
  std::string configPath(const std::string& name) const { return home_ + "/.config/OrlithCommander/" + name; }

  void writeFile(const std::string& rel, const std::string& data) const;
  void makeDir(const std::string& rel) const;
  // The file's bytes, or "<missing>".
  static std::string readFile(const std::string& absPath);

 private:
  std::string home_;
  std::string oldHome_, oldXdg_;
  bool hadHome_ = false, hadXdg_ = false;
};

// The names in a folder (not "." and ".."); empty when it cannot be read.
std::set<std::string> namesIn(const std::string& dir);

// A file's modification time in whole seconds (0 when it cannot be read), and setting it.
int64_t fileMtime(const std::string& path);
void setFileMtime(const std::string& path, int64_t seconds);

// The wait status of the child `pid` once it has ended within `limit`; `pid` is
// then set to -1 (nothing left to reap). Nothing when it is still running.
std::optional<int> waitExitWithin(int& pid, std::chrono::milliseconds limit);

}  // namespace oc::testing
