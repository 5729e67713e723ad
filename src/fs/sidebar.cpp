/*
 * Builds the sidebar: the volumes, the home folder, and the desktop, documents, downloads and
 * pictures folders. Each usual folder is taken first from user-dirs.dirs, then from home or
 * home/OneDrive. Candidates that are not folders are left out. Without a home directory, only
 * volumes are returned.
 */
#include "fs/sidebar.h"

#include <cstdlib>
#include <fstream>

#include "core/config.h"
#include "core/paths.h"
#include "fs/local_fs.h"

namespace oc {
namespace {

bool isFolder(const std::string& path) {
  if (path.empty()) return false;
  // stat follows links, so a link to a folder counts as a folder.
  auto st = localFs().stat(path);
  return st && st->isDir();
}

// The folder user-dirs.dirs names for XDG_<KEY>_DIR, "$HOME" expanded; "" if none.
std::string xdgUserDir(const std::string& home, const std::string& key) {
  std::string base;
  // XDG_CONFIG_HOME is used only when it is absolute.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  else base = joinPath(home, ".config");
  std::ifstream in(joinPath(base, "user-dirs.dirs"));
  std::string line, prefix = "XDG_" + key + "_DIR=\"";
  while (std::getline(in, line)) {
    // The line must start with the prefix and end with a quote after it, as in
    // XDG_DOWNLOAD_DIR="$HOME/Downloads".
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // "$HOME/Downloads" becomes home + "/Downloads".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // The first matching line decides; later lines are not read.
    if (!isAbsolutePath(value) || cleanPath(value) == cleanPath(home)) return "";  // "$HOME" means: not set
    return value;
  }
  return "";
}

}  // namespace

std::string userDir(const std::string& home, const std::string& name) {
  // The direct home child is checked before the OneDrive one.
  for (const std::string& candidate : {joinPath(home, name), joinPath(joinPath(home, "OneDrive"), name)})
    if (isFolder(candidate)) return candidate;
  return "";
}

SidebarInfo sidebarPlaces() {
  SidebarInfo info;
  info.Volumes = listVolumes();
  auto home = homeDir();
  if (!home || home->empty()) return info;
  std::string h = cleanPath(*home);
  // The display name is the last component, so "/home/u" gives "u"; a home of "/" keeps "/".
  info.Places.push_back({"home", h == "/" ? "/" : h.substr(h.rfind('/') + 1), *home});
  struct Usual {
    const char* kind;
    const char* name;
    const char* xdgKey;  // as user-dirs.dirs spells it
  };
  static const Usual usual[] = {{"desktop", "Desktop", "DESKTOP"},
                                {"documents", "Documents", "DOCUMENTS"},
                                {"downloads", "Downloads", "DOWNLOAD"},
                                {"pictures", "Pictures", "PICTURES"}};
  for (const auto& u : usual) {
    std::string found = xdgUserDir(*home, u.xdgKey);
    // An unset key yields "", which isFolder rejects, so the lookup falls back to userDir.
    if (!isFolder(found)) found = userDir(*home, u.name);
    if (!found.empty()) info.Places.push_back({u.kind, u.name, found});
  }
  return info;
}

}  // namespace oc
