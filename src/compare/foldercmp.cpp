#include "compare/foldercmp.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "compare/textload.h"
#include "core/paths.h"
#include "core/text.h"
#include "sync/flags.h"
#include "transfer/copyguard.h"

namespace oc {
namespace {

std::string lastElement(const std::string& rel) {
  size_t cut = rel.rfind('/');
  return cut == std::string::npos ? rel : rel.substr(cut + 1);
}

std::string dirOf(const std::string& rel) {
  size_t cut = rel.rfind('/');
  return cut == std::string::npos ? "" : rel.substr(0, cut);
}

std::string extOf(const std::string& rel) {
  std::string name = lastElement(rel);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}

// The lower-cased name the rows are sorted by; plain ASCII without the Unicode tables.
std::string sortName(const std::string& name) {
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out = name;
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return foldCase(name);
}

// The folder's key as a prefix of everything inside it: one trailing separator
// dropped, then one appended.
std::string insideOf(std::string key) {
  if (!key.empty() && key.back() == '/') key.pop_back();
  return key + "/";
}

// Counts walked entries for both sides of one compare, stops the walks past the
// limit, and sends at most one progress event per interval. The walker of a
// server side calls it from several workers.
class Scan {
 public:
  Scan(int64_t limit, const CmpProgress& emit) : limit_(limit), emit_(emit) {}

  WalkHooks hooks(const std::string& side) {
    WalkHooks h;
    h.progress = [this, side](const std::string& path) { reached(side, path); };
    return h;
  }
  int64_t count() const { return count_.load(); }
  bool overLimit() const { return over_.load(); }

 private:
  void reached(const std::string& side, const std::string& path) {
    const int64_t n = ++count_;
    if (limit_ > 0 && n > limit_ && !over_.exchange(true)) {
      cmpCancel = 1;
      scanCancel = 1;
    }
    if (!emit_) return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mu_);
    if (sent_ && now - last_ < std::chrono::milliseconds(kCmpProgressEveryMs)) return;
    sent_ = true;
    last_ = now;
    emit_(side, n, path);
  }

  const int64_t limit_;
  const CmpProgress& emit_;
  std::atomic<int64_t> count_{0};
  std::atomic<bool> over_{false};
  std::mutex mu_;
  bool sent_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

std::optional<std::string> cmpStem(const std::string& rel, const FileMeta& meta) {
  if (meta.isDir) return std::nullopt;
  const std::string ext = extOf(rel);
  if (ext.empty() || ext.size() == lastElement(rel).size()) return std::nullopt;
  return rel.substr(0, rel.size() - ext.size());
}

std::unordered_map<std::string, std::string> cmpKeys(const WalkResult& walked, bool ignoreExt) {
  std::unordered_map<std::string, std::string> keys;
  keys.reserve(walked.size());
  if (!ignoreExt) {
    for (const auto& [rel, meta] : walked) keys.emplace(rel, rel);
    return keys;
  }
  // A zero byte keeps full-path keys apart from stems.
  const auto fullKey = [](const std::string& rel) { return std::string(1, '\0') + rel; };
  std::unordered_map<std::string, std::vector<const std::string*>> byStem;
  for (const auto& [rel, meta] : walked) {
    if (auto stem = cmpStem(rel, meta)) byStem[*stem].push_back(&rel);
    else keys.emplace(fullKey(rel), rel);
  }
  for (auto& [stem, rels] : byStem) {
    if (rels.size() == 1) keys.emplace(stem, *rels.front());
    else
      for (const std::string* rel : rels) keys.emplace(fullKey(*rel), *rel);
  }
  return keys;
}

std::vector<FolderCmpFolder> buildFolderTree(const std::vector<FolderCmpEntry>& rows) {
  struct Agg {
    int64_t diff = 0, total = 0;
  };
  std::unordered_map<std::string, Agg> recs;
  recs[""];
  for (const auto& row : rows) {
    if (row.IsDir) recs[row.Rel];
    const bool differs = row.Status != "same";
    for (std::string d = row.Dir;;) {
      Agg& a = recs[d];
      ++a.total;
      if (differs) ++a.diff;
      if (d.empty()) break;
      d = dirOf(d);
    }
  }
  std::vector<FolderCmpFolder> out;
  out.reserve(recs.size());
  for (const auto& [rel, a] : recs) {
    FolderCmpFolder f;
    f.Rel = rel;
    f.Name = rel.empty() ? "" : lastElement(rel);
    f.Depth = rel.empty() ? 0 : std::count(rel.begin(), rel.end(), '/') + 1;
    f.DiffCount = a.diff;
    f.TotalCount = a.total;
    f.Status = a.diff > 0 ? "differs" : "same";
    out.push_back(std::move(f));
  }
  std::sort(out.begin(), out.end(), [](const FolderCmpFolder& a, const FolderCmpFolder& b) { return a.Rel < b.Rel; });
  return out;
}

FolderCmpResult folderCompare(const FolderCompareRequest& req, const CmpProgress& progress) {
  cmpCancel = 0;
  scanCancel = 0;
  FolderCmpResult res;
  const std::string left = trimSpace(req.left), right = trimSpace(req.right);
  if (left.empty() || right.empty()) {
    res.Error = kCmpTwoFolders;
    return res;
  }
  if (!req.rightFs) {
    // Both local: the same folder, or one inside the other, compares nothing
    // useful and walks one tree within the other.
    const std::string kL = pathKey(left), kR = pathKey(right);
    if (kL == kR) {
      res.Error = kCmpSameFolder;
      return res;
    }
    if (kR.starts_with(insideOf(kL)) || kL.starts_with(insideOf(kR))) {
      res.Error = kCmpNested;
      return res;
    }
  }

  SyncFilter filter;
  filter.exclude = req.exclude;
  Scan scan(req.limit, progress);
  // What ends the compare after a walk: the limit, or the user's stop.
  auto stopped = [&] {
    if (scan.overLimit()) {
      res.TooMany = true;
      res.Scanned = scan.count();
      res.Left = left;
      res.Right = right;
      return true;
    }
    if (cmpCancel.load()) {
      res.Cancelled = true;
      return true;
    }
    return false;
  };

  WalkResult walkedL = walkLocalTree(left, filter, scan.hooks("left"));
  if (stopped()) return res;
  WalkResult walkedR = req.rightFs ? walkTreeVia(*req.rightFs, right, filter, scan.hooks("right"))
                                   : walkLocalTree(right, filter, scan.hooks("right"));
  if (stopped()) return res;

  const auto keysL = cmpKeys(walkedL, req.ignoreExt);
  const auto keysR = cmpKeys(walkedR, req.ignoreExt);
  const bool sizeOnly = req.method == "size";

  std::vector<FolderCmpEntry> rows;
  rows.reserve(std::max(keysL.size(), keysR.size()) + keysR.size() / 8);
  auto addRow = [&](const std::string* relL, const std::string* relR) {
    const FileMeta* mL = relL ? &walkedL.at(*relL) : nullptr;
    const FileMeta* mR = relR ? &walkedR.at(*relR) : nullptr;
    FolderCmpEntry e;
    e.Rel = relL ? *relL : *relR;
    e.Name = lastElement(e.Rel);
    e.Dir = dirOf(e.Rel);
    e.IsDir = (mL && mL->isDir) || (mR && mR->isDir);
    if (relL) e.LeftRel = *relL, e.LeftName = lastElement(*relL), e.LeftSize = mL->size, e.LeftTime = mL->mtime;
    if (relR) e.RightRel = *relR, e.RightName = lastElement(*relR), e.RightSize = mR->size, e.RightTime = mR->mtime;
    if (!relR) {
      e.Status = "leftOnly";
      ++res.LeftOnly;
    } else if (!relL) {
      e.Status = "rightOnly";
      ++res.RightOnly;
    } else if (e.IsDir || extOf(*relL) != extOf(*relR)) {
      e.Status = "same";  // folders by name; differently typed files paired by stem are not compared
      ++res.Same;
    } else if (mL->size != mR->size || (!sizeOnly && mL->mtime != mR->mtime)) {
      e.Status = "differs";
      ++res.Differs;
      e.Newer = mL->mtime > mR->mtime ? "left" : mR->mtime > mL->mtime ? "right" : "";
    } else {
      e.Status = "same";
      ++res.Same;
    }
    rows.push_back(std::move(e));
  };
  for (const auto& [key, relL] : keysL) {
    auto it = keysR.find(key);
    addRow(&relL, it == keysR.end() ? nullptr : &it->second);
  }
  for (const auto& [key, relR] : keysR)
    if (!keysL.count(key)) addRow(nullptr, &relR);

  // By folder, folders first, then by name ignoring case (then exactly, so that
  // the order never depends on the walk).
  std::vector<std::string> sortKeys(rows.size());
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) sortKeys[i] = sortName(rows[i].Name), order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const auto& x = rows[a];
    const auto& y = rows[b];
    if (int c = x.Dir.compare(y.Dir)) return c < 0;
    if (x.IsDir != y.IsDir) return x.IsDir;
    if (int c = sortKeys[a].compare(sortKeys[b])) return c < 0;
    if (int c = x.Rel.compare(y.Rel)) return c < 0;
    return x.LeftRel > y.LeftRel;  // a left entry before a right one of the same rel
  });
  std::vector<FolderCmpEntry> sorted;
  sorted.reserve(rows.size());
  for (size_t i : order) sorted.push_back(std::move(rows[i]));

  res.Folders = buildFolderTree(sorted);
  res.Entries = std::move(sorted);
  res.Left = left;
  res.Right = right;
  return res;
}

void folderCompareCancel() {
  cmpCancel = 1;
  scanCancel = 1;
}

}  // namespace oc
