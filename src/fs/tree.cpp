#include "fs/tree.h"

#include <optional>
#include <vector>

#include "core/paths.h"

namespace oc {
namespace {

struct Walker {
  Fs& fs;
  const WalkOptions& opt;
  const WalkVisitor& visit;
  std::vector<std::string> ancestors;  // resolved folders on the current branch, when following links

  // Following a link into a folder that is itself on the current branch (or above
  // it) would never end; such a link is counted but not entered. Returns where the
  // link leads, or nothing when it must not be entered.
  std::optional<std::string> linkTarget(const std::string& link) {
    auto real = fs.realpath(link);
    if (!real) return std::nullopt;  // cannot tell where it leads: do not go there
    std::string prefix = real->back() == '/' ? *real : *real + "/";
    for (const auto& a : ancestors)
      if (a == *real || a.compare(0, prefix.size(), prefix) == 0) return std::nullopt;
    return *real;
  }

  Status walk(const std::string& dir, const std::string& rel) {
    if (opt.cancel.cancelled()) return std::unexpected(cancelledError());
    auto entries = fs.list(dir);
    if (!entries) return {};  // unreadable: its content is left out
    for (auto& e : *entries) {
      if (opt.cancel.cancelled()) return std::unexpected(cancelledError());
      std::string path = fs.join(dir, e.name);
      std::string childRel = rel.empty() ? e.name : rel + "/" + e.name;
      FsStat st = e.st;
      bool viaLink = false;
      if (st.isLink() && opt.followLinks) {
        if (auto target = fs.stat(path)) {
          st = *target;
          viaLink = true;
        }
      }
      visit(path, childRel, st);
      if (!st.isDir()) continue;
      if (opt.followLinks) {
        // Resolved places of the branch; a plain folder extends its parent's.
        std::optional<std::string> real = viaLink ? linkTarget(path) : fs.join(ancestors.back(), e.name);
        if (!real) continue;
        ancestors.push_back(*real);
      }
      Status s = walk(path, childRel);
      if (opt.followLinks) ancestors.pop_back();
      if (!s) return s;
    }
    return {};
  }
};

}  // namespace

Status walkTree(Fs& fs, const std::string& root, const WalkOptions& options, const WalkVisitor& visit) {
  Walker w{fs, options, visit, {}};
  if (options.followLinks) {
    auto real = fs.realpath(root);
    w.ancestors.push_back(real ? *real : root);
  }
  return w.walk(root, "");
}

Status makeDirs(Fs& fs, const std::string& path, uint32_t mode) {
  if (auto st = fs.stat(path)) {
    if (st->isDir()) return {};
    return fs.mkdir(path, mode);  // reports "File exists" with the operation and path
  }
  std::string parent = parentPath(path);
  if (parent != path && parent != ".") OC_TRY(makeDirs(fs, parent, mode));
  Status made = fs.mkdir(path, mode);
  if (!made) {
    // Someone else may have made it meanwhile; that is as good.
    if (auto st = fs.stat(path); st && st->isDir()) return {};
    return made;
  }
  return {};
}

Status removeTree(Fs& fs, const std::string& path) {
  OC_ASSIGN_OR_RETURN(FsStat st, fs.lstat(path));
  if (!st.isDir()) return fs.removeFile(path);
  OC_ASSIGN_OR_RETURN(auto entries, fs.list(path));
  for (const auto& e : entries) OC_TRY(removeTree(fs, fs.join(path, e.name)));
  return fs.removeDir(path);
}

}  // namespace oc
