/*
 * Finds the per-user configuration and data folders and creates each one, with its parents, on
 * every call. An XDG variable is used only when it holds an absolute path.
 */
#include "core/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "core/paths.h"

namespace oc {
namespace {

// Missing parents are made first by recursing upward. Any existing path ends the recursion, and a
// failed mkdir is not reported.
void makeDirs(const std::string& path, mode_t mode) {
  if (path.empty() || path == "/" || path == ".") return;
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return;
  makeDirs(parentPath(path), mode);
  ::mkdir(path.c_str(), mode);
}

}  // namespace

std::string configDir() {
  std::string base;
  // A relative or empty value is skipped. Without a home folder the base is the working folder
  // ".".
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
    base = x;
  } else if (auto home = homeDir()) {
    base = joinPath(*home, ".config");
  } else {
    base = ".";
  }
  std::string dir = joinPath(base, "OrlithCommander");
  makeDirs(dir, 0700);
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

}  // namespace oc
