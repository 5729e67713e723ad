/*
 * POSIX side of the path helpers. The home folder comes from the environment or the password
 * database, the local functions pass on to the slash versions, and links are resolved through
 * realpath.
 */
#include "core/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace oc {

std::optional<std::string> homeDir() {
  // An empty HOME counts as unset and falls through to the password database.
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  struct passwd pw{};
  struct passwd* res = nullptr;
  // Scratch space for the strings getpwuid_r fills in; a failed call or a missing entry gives no
  // home.
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir && *res->pw_dir)
    return std::string(res->pw_dir);
  return std::nullopt;
}

// Local paths here follow the same rules as a server's.
std::string cleanPath(std::string_view path) { return slashCleanPath(path); }
std::string joinPath(std::string_view dir, std::string_view name) { return slashJoinPath(dir, name); }
std::string parentPath(std::string_view path) { return slashParentPath(path); }

bool isAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::optional<std::string> resolvedPath(const std::string& path) {
  // With a null buffer realpath allocates the result, which is freed once it has been copied.
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string out = r;
  std::free(r);
  return out;
}

}  // namespace oc
