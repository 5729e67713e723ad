/*
 * Gathers the files of a batch-rename selection and the names already taken in their folders. A
 * Collector keeps files in order, drops repeated paths and enforces the limit; selected folders
 * are walked into it and other paths added directly, then each distinct parent folder is listed
 * once.
 */
#include "media/renamecollect.h"

#include <algorithm>
#include <unordered_set>

#include "core/paths.h"
#include "fs/local_fs.h"
#include "fs/tree.h"

namespace oc {
namespace {

class Collector {
 public:
  explicit Collector(int limit) : limit_(limit) {}

  // False when the limit refuses the file.
  bool add(const std::string& path) {
    // A repeated path counts as success and uses none of the limit, so only distinct files are
    // counted.
    if (seen_.contains(path)) return true;
    // With limit 2 and a, b, c selected, c finds two files held, sets tooMany and is refused; a
    // limit of 0 or less never refuses.
    if (limit_ > 0 && files_.size() >= size_t(limit_)) {
      tooMany_ = true;
      return false;
    }
    seen_.insert(path);
    files_.push_back({path, lastPathElement(path), parentPath(path)});
    return true;
  }

  bool tooMany() const { return tooMany_; }
  std::vector<RenameFile>& files() { return files_; }

 private:
  int limit_;
  bool tooMany_ = false;
  std::unordered_set<std::string> seen_;
  std::vector<RenameFile> files_;
};

// Walks a selected folder; false when the limit stopped it.
bool collectFolder(LocalFs& fs, const std::string& root, Collector& out) {
  WalkVisitor visitor;
  visitor.visit = [&](const WalkEntry& e) -> Result<WalkStep> {
    if (e.name.starts_with(".")) return WalkStep::Skip;
    // Failing the visitor is how the walk is stopped; walkTree's own result is ignored, and
    // tooMany tells why it ended.
    if (e.st.isRegular() && !out.add(e.path)) return fail("limit", ErrCode::Busy);
    return WalkStep::Enter;
  };
  // An unreadable subfolder is left out; the walk goes on.
  visitor.problem = [](const std::string&, const std::string&, const Error&) -> Status { return {}; };
  (void)walkTree(fs, root, WalkOptions{}, visitor);
  return !out.tooMany();
}

}  // namespace

RenameCollectResult renameCollectLocal(const std::vector<std::string>& paths, int limit) {
  LocalFs& fs = localFs();
  RenameCollectResult result;
  Collector collector(limit);
  for (const auto& raw : paths) {
    std::string path = cleanPath(expandHome(raw));
    auto st = fs.lstat(path);
    // The files gathered so far go back with the error, but no taken names are listed for them.
    if (!st) {
      result.Files = std::move(collector.files());
      result.Error = st.error().message;
      return result;
    }
    bool going = st->isDir() ? collectFolder(fs, path, collector) : collector.add(path);
    if (!going) break;
  }
  if (collector.tooMany()) {
    result.TooMany = true;
    return result;
  }
  result.Files = std::move(collector.files());
  for (const auto& f : result.Files) {
    // Each folder is listed once; a folder that cannot be listed keeps an empty, still sorted name
    // list.
    if (result.Taken.contains(f.Dir)) continue;
    std::vector<std::string>& names = result.Taken[f.Dir];
    if (auto entries = fs.list(f.Dir))
      for (const auto& e : *entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
  }
  return result;
}

}  // namespace oc
