/*
 * Path rules with "/" as the only separator, worked out on the text alone. Only expandHome looks
 * outside the string, and it does so just to find the home folder.
 */
#include "core/paths.h"

#include <cstdlib>
#include <vector>

namespace oc {

std::string expandHome(const std::string& path) {
  // Only "~" and "~/..." expand; "~user" and "~x" come back unchanged.
  if (path != "~" && path.rfind("~/", 0) != 0) return path;
  auto home = homeDir();
  if (!home) return path;
  // substr(1) keeps the slash: "~/docs" with home "/home/u" gives "/home/u/docs".
  return *home + path.substr(1);
}

std::string slashCleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the element before it unless that element is itself a kept "..". At the
      // root it is dropped ("/../a" gives "/a"); in a relative path it is kept ("../../a" stays).
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  // Example: "a/.." leaves no elements and so gives ".".
  return out.empty() ? "." : out;
}

std::string slashJoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string slashParentPath(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept so that a parent at the top comes out right: "/a" cleans "/" to "/", and
  // "a/b" cleans "a/" to "a".
  return slashCleanPath(path.substr(0, slash + 1));
}

std::string lastPathElement(std::string_view path) {
  std::string p = trimTrailing(path);
  if (p.empty()) return ".";
  if (p == "/") return "/";
  size_t slash = p.rfind('/');
  // After trimming, "a/b/." yields "b", and a name with no slash comes back whole.
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string trimTrailing(std::string_view path) {
  std::string p(path);
  for (;;) {
    if (p.size() > 1 && p.back() == '/') {
      p.pop_back();
    } else if (p.size() > 2 && p.ends_with("/.")) {
      p.resize(p.size() - 2);
    } else if (p == "/.") {
      p = "/";
    } else {
      return p;
    }
  }
}

}  // namespace oc
