#include "fs/tree.h"

#include <vector>

#include "core/fileio.h"
#include "core/paths.h"

namespace oc {
namespace {

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

struct Walker {
  Fs& fs;
  const WalkOptions& opt;
  const WalkVisitor& v;
  // Resolved places of the folders on the current branch, when following links:
  // a link into one of them (or into a folder above them) would never end.
  std::vector<std::string> branch;

  Status problem(const std::string& path, const std::string& rel, Error e) {
    if (!v.problem) return std::unexpected(std::move(e));
    return v.problem(path, rel, e);
  }

  bool leadsBack(const std::string& real) const {
    std::string inside = real.back() == '/' ? real : real + "/";
    for (const auto& folder : branch)
      if (folder == real || startsWith(folder, inside)) return true;
    return false;
  }

  Status walk(const std::string& dir, const std::string& rel) {
    if (opt.control.stop()) return std::unexpected(cancelledError());
    auto entries = opt.followLinks ? fs.list(dir) : fs.listNoFollow(dir);
    if (!entries) return problem(dir, rel, entries.error());
    for (const auto& e : *entries) {
      if (opt.control.stop()) return std::unexpected(cancelledError());
      std::string path = fs.join(dir, e.name);
      std::string childRel = rel.empty() ? e.name : rel + "/" + e.name;
      if (opt.checkNames && !isPlainName(e.name)) {
        OC_TRY(problem(path, childRel, Error{"ungültiger Name: " + e.name, ErrCode::BadName, 0}));
        continue;
      }
      FsStat st = e.st;
      bool viaLink = false;
      std::string real;
      if (st.isLink() && opt.followLinks) {
        auto target = fs.stat(path);
        if (!target) {
          OC_TRY(problem(path, childRel, Error{"Link ohne Ziel: " + path, ErrCode::NotFound, 0}));
          continue;
        }
        st = *target;
        viaLink = true;
        if (st.isDir()) {
          auto r = fs.realpath(path);
          if (!r || leadsBack(*r)) {
            OC_TRY(problem(path, childRel, Error{"Link-Schleife: " + path, ErrCode::Io, 0}));
            continue;
          }
          real = *r;
        }
      }
      WalkEntry entry{path, childRel, e.name, st, viaLink};
      OC_ASSIGN_OR_RETURN(WalkStep step, v.visit(entry));
      if (!st.isDir() || step == WalkStep::Skip) continue;
      if (opt.followLinks) branch.push_back(viaLink ? real : fs.join(branch.back(), e.name));
      Status s = walk(path, childRel);
      if (opt.followLinks) branch.pop_back();
      OC_TRY(s);
      if (v.leave) OC_TRY(v.leave(entry));
    }
    return {};
  }
};

}  // namespace

Status walkTree(Fs& fs, const std::string& root, const WalkOptions& options, const WalkVisitor& visitor) {
  Walker w{fs, options, visitor, {}};
  if (options.followLinks) {
    auto real = fs.realpath(root);
    w.branch.push_back(real ? *real : root);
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
  WalkVisitor v;
  v.visit = [&](const WalkEntry& e) -> Result<WalkStep> {
    if (!e.st.isDir()) OC_TRY(fs.removeFile(e.path));
    return WalkStep::Enter;
  };
  v.leave = [&](const WalkEntry& e) { return fs.removeDir(e.path); };
  OC_TRY(walkTree(fs, path, {}, v));
  return fs.removeDir(path);
}

Status chmodTree(Fs& fs, const std::string& root, bool recursive, bool followLinks,
                 const std::function<uint32_t(const FsStat&)>& modeFor) {
  // Read and enter: what the walk needs of a folder it changes.
  auto opensUp = [](uint32_t mode) { return (mode & 0500) == 0500; };
  OC_ASSIGN_OR_RETURN(FsStat top, fs.stat(root));
  uint32_t topMode = modeFor(top);
  bool topLater = recursive && top.isDir() && !opensUp(topMode);
  if (!topLater) OC_TRY(fs.chmod(root, topMode));
  if (!recursive || !top.isDir()) return {};
  // The root itself may be a link the user chose; below it links are skipped
  // locally and followed on a server.
  OC_ASSIGN_OR_RETURN(FsStat self, fs.lstat(root));
  if (self.isLink() && !followLinks) return {};

  auto apply = [&](const WalkEntry& e) { return followLinks ? fs.chmod(e.path, modeFor(e.st)) : fs.chmodNoFollow(e.path, modeFor(e.st)); };
  WalkVisitor v;
  v.visit = [&](const WalkEntry& e) -> Result<WalkStep> {
    if (e.st.isLink()) return WalkStep::Skip;  // only locally: a link's mode is its target's
    if (!e.st.isDir() || opensUp(modeFor(e.st))) OC_TRY(apply(e));
    return WalkStep::Enter;
  };
  v.leave = [&](const WalkEntry& e) -> Status {
    if (!opensUp(modeFor(e.st))) return apply(e);
    return {};
  };
  // A link that leads nowhere or back into its own branch has no mode of its own to
  // change; a folder that cannot be read ends the work.
  v.problem = [&](const std::string& path, const std::string&, const Error& e) -> Status {
    if (auto st = fs.lstat(path); st && st->isLink()) return {};
    return std::unexpected(e);
  };
  WalkOptions opt;
  opt.followLinks = followLinks;
  OC_TRY(walkTree(fs, root, opt, v));
  if (topLater) OC_TRY(fs.chmod(root, topMode));
  return {};
}

}  // namespace oc
