#include "transfer/enumerate.h"

namespace oc {
namespace {

// Links on a server may chain folders into each other without end; beyond this
// depth a branch is not followed further.
constexpr int kMaxDepth = 64;

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

struct Walk {
  Fs& fs;
  bool remote;
  Enumeration& out;
  const CancelToken& cancel;
  std::vector<std::string> branch;  // resolved folders from the root down (server only)

  // A link whose target holds a folder of the current branch would lead back into
  // itself for ever.
  bool leadsBack(const std::string& real) const {
    std::string inside = real.back() == '/' ? real : real + "/";
    for (const auto& folder : branch)
      if (folder == real || startsWith(folder, inside)) return true;
    return false;
  }

  void bad(const std::string& name) {
    ++out.badNames;
    out.lastBadName = name;
  }

  void walk(const std::string& dir, const std::string& rel, int depth) {
    if (depth > kMaxDepth || cancel.cancelled()) return;
    auto entries = fs.list(dir);
    if (!entries) return;  // unreadable: its content is left out
    for (const auto& e : *entries) {
      if (cancel.cancelled()) return;
      if (remote && !isPlainName(e.name)) {
        bad(e.name);
        continue;
      }
      std::string path = fs.join(dir, e.name);
      std::string childRel = rel + "/" + e.name;
      FsStat st = e.st;
      bool viaLink = false;
      if (st.isLink()) {
        if (!remote) continue;  // local links are not followed
        auto target = fs.stat(path);
        if (!target) continue;  // dangling
        st = *target;
        viaLink = true;
      }
      if (st.isDir()) {
        std::string real;
        if (remote) {
          if (viaLink) {
            auto r = fs.realpath(path);
            if (!r || leadsBack(*r)) continue;
            real = *r;
          } else {
            real = fs.join(branch.back(), e.name);
          }
        }
        out.tasks.push_back({"", childRel, 0, true});
        if (remote) branch.push_back(real);
        walk(path, childRel, depth + 1);
        if (remote) branch.pop_back();
      } else if (st.isRegular()) {
        out.tasks.push_back({path, childRel, st.size, false});
        out.totalBytes += st.size;
      }
      // Devices, pipes and sockets have no content to copy.
    }
  }
};

}  // namespace

std::string itemName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return ".";
  if (p == "/") return "/";
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

void enumerateItem(Fs& fs, bool remote, const std::string& root, const std::string& name, Enumeration& out,
                   const CancelToken& cancel) {
  // A local name may hold a backslash; a server's may not become a local path with one.
  bool nameOk = remote ? isPlainName(name)
                       : !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
  if (!nameOk) {
    ++out.badNames;
    out.lastBadName = name;
    return;
  }
  auto st = remote ? fs.stat(root) : fs.lstat(root);
  if (!st) return;
  if (st->isRegular()) {
    out.tasks.push_back({root, name, st->size, false});
    out.totalBytes += st->size;
    return;
  }
  if (!st->isDir()) return;  // locally also a root that is a link
  out.tasks.push_back({"", name, 0, true});
  Walk w{fs, remote, out, cancel, {}};
  if (remote) {
    auto real = fs.realpath(root);
    w.branch.push_back(real ? *real : root);
  }
  w.walk(root, name, 1);
}

}  // namespace oc
