#include "compare/foldercmp.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "compare/textload.h"
#include "core/atomic_file.h"
#include "core/oserror.h"
#include "core/paths.h"
#include "core/text.h"
#include "fs/local_fs.h"
#include "transfer/copyguard.h"

namespace oc {
namespace {

std::string_view lastElement(std::string_view rel) {
  size_t cut = rel.rfind('/');
  return cut == std::string_view::npos ? rel : rel.substr(cut + 1);
}

std::string_view dirOf(std::string_view rel) {
  size_t cut = rel.rfind('/');
  return cut == std::string_view::npos ? std::string_view() : rel.substr(0, cut);
}

std::string_view extOf(std::string_view rel) {
  std::string_view name = lastElement(rel);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// The key the rows are sorted by within a folder: the name lower-cased, or ""
// when that is the name itself (plain ASCII without capitals, most names).
std::string sortFold(std::string_view name) {
  bool plain = true, upper = false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) plain = false;
    else if (c >= 'A' && c <= 'Z') upper = true;
  }
  if (!plain) return foldCase(name);
  if (!upper) return {};
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

enum class CmpStatus : uint8_t { Same, Differs, LeftOnly, RightOnly };

enum class EntryType : uint8_t { File, Dir, Link };

EntryType typeOf(const FileMeta& m) { return m.isDir ? EntryType::Dir : m.isLink ? EntryType::Link : EntryType::File; }

const char* typeName(EntryType t) {
  switch (t) {
    case EntryType::File: return "file";
    case EntryType::Dir: return "dir";
    case EntryType::Link: return "link";
  }
  return "";
}

// Whether two files hold the same bytes; a file that cannot be read differs.
bool sameBytes(Fs& fsA, const std::string& a, Fs& fsB, const std::string& b, const JobControl& control) {
  auto ra = fsA.openRead(a);
  auto rb = fsB.openRead(b);
  if (!ra || !rb) return false;
  constexpr size_t kChunk = 256 * 1024;
  std::string bufA(kChunk, '\0'), bufB(kChunk, '\0');
  size_t atA = 0, endA = 0, atB = 0, endB = 0;  // the bytes read and not yet compared
  for (;;) {
    if (control.cancelled()) return false;
    if (atA == endA) {
      auto n = (*ra)->read(bufA.data(), kChunk);
      if (!n) return false;
      atA = 0, endA = *n;
    }
    if (atB == endB) {
      auto n = (*rb)->read(bufB.data(), kChunk);
      if (!n) return false;
      atB = 0, endB = *n;
    }
    if (atA == endA || atB == endB) return atA == endA && atB == endB;
    // Reads may return short: compare what both have and keep the rest.
    const size_t n = std::min(endA - atA, endB - atB);
    if (std::memcmp(bufA.data() + atA, bufB.data() + atB, n) != 0) return false;
    atA += n;
    atB += n;
  }
}

const char* statusName(CmpStatus s) {
  switch (s) {
    case CmpStatus::Same: return "same";
    case CmpStatus::Differs: return "differs";
    case CmpStatus::LeftOnly: return "leftOnly";
    case CmpStatus::RightOnly: return "rightOnly";
  }
  return "";
}

// One row before it is written out: the walked entries of the two sides (either
// may be missing; they live in the walk results) and what the compare found.
struct Pairing {
  const WalkResult::value_type* left = nullptr;
  const WalkResult::value_type* right = nullptr;
  std::string_view rel, dir, name;  // of the left entry when there is one
  std::string fold;                 // sortFold(name)
  bool isDir = false;
  CmpStatus status = CmpStatus::Same;
  bool mismatch = false;

  std::string_view sortKey() const { return fold.empty() ? name : std::string_view(fold); }
  std::string_view leftRel() const { return left ? std::string_view(left->first) : std::string_view(); }
};

// The folder's key as a prefix of everything inside it: one trailing separator
// dropped, then one appended.
std::string insideOf(std::string key) {
  if (!key.empty() && key.back() == '/') key.pop_back();
  return key + "/";
}

// Counts walked entries for both sides of one compare, stops the walks past the
// limit, and sends at most one progress event per interval. The two sides' walks
// call it at the same time, a server side's walk from several workers.
class Scan {
 public:
  Scan(int64_t limit, const CmpProgress& emit, const JobControl& control)
      : limit_(limit), emit_(emit), control_{control.cancel, control.pause, &overLimit_} {}

  // The walks end at the user's stop and at the limit alike.
  WalkHooks hooks(const std::string& side) {
    WalkHooks h;
    h.progress = [this, side](const std::string& path) { reached(side, path); };
    h.control = control_;
    return h;
  }
  int64_t count() const { return count_.load(); }
  bool overLimit() const { return overLimit_.load() != 0; }

 private:
  void reached(const std::string& side, const std::string& path) {
    // Past the limit nothing more is counted, so that the other side's walk,
    // still on its way to its next stop check, cannot push the count further.
    int64_t n = count_.load();
    do {
      if (limit_ > 0 && n > limit_) return;
    } while (!count_.compare_exchange_weak(n, n + 1));
    ++n;
    if (limit_ > 0 && n > limit_) overLimit_ = 1;
    if (!emit_) return;
    // Both sides' walks come here for every entry: the clock is read without the
    // lock, which only the event about to be sent takes.
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (now < next_.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(mu_);
    if (now < next_.load(std::memory_order_relaxed)) return;
    next_ = now + kCmpProgressEveryMs * 1'000'000;
    emit_(side, n, path);
  }

  const int64_t limit_;
  const CmpProgress& emit_;
  std::atomic<int64_t> count_{0};
  std::atomic<int32_t> overLimit_{0};
  const JobControl control_;
  std::mutex mu_;
  std::atomic<int64_t> next_{0};  // steady clock, ns: no event before it
};

}  // namespace

std::optional<std::string> cmpStem(const std::string& rel, const FileMeta& meta) {
  if (meta.isDir) return std::nullopt;
  const std::string_view ext = extOf(rel);
  if (ext.empty() || ext.size() == lastElement(rel).size()) return std::nullopt;
  return rel.substr(0, rel.size() - ext.size());
}

CmpKeys cmpKeys(const WalkResult& walked) {
  CmpKeys keys;
  keys.reserve(walked.size());
  // A zero byte keeps full-path keys apart from stems.
  const auto fullKey = [](const std::string& rel) { return std::string(1, '\0') + rel; };
  std::unordered_map<std::string, std::vector<const WalkResult::value_type*>> byStem;
  for (const auto& entry : walked) {
    if (auto stem = cmpStem(entry.first, entry.second)) byStem[*stem].push_back(&entry);
    else keys.emplace(fullKey(entry.first), &entry);
  }
  for (auto& [stem, entries] : byStem) {
    if (entries.size() == 1) keys.emplace(stem, entries.front());
    else
      for (const auto* entry : entries) keys.emplace(fullKey(entry->first), entry);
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
      d.resize(dirOf(d).size());
    }
  }
  std::vector<FolderCmpFolder> out;
  out.reserve(recs.size());
  for (const auto& [rel, a] : recs) {
    FolderCmpFolder f;
    f.Rel = rel;
    f.Name = lastElement(rel);
    f.Depth = rel.empty() ? 0 : std::count(rel.begin(), rel.end(), '/') + 1;
    f.DiffCount = a.diff;
    f.TotalCount = a.total;
    f.Status = a.diff > 0 ? "differs" : "same";
    out.push_back(std::move(f));
  }
  std::sort(out.begin(), out.end(), [](const FolderCmpFolder& a, const FolderCmpFolder& b) { return a.Rel < b.Rel; });
  return out;
}

FolderCmpResult folderCompare(const FolderCompareRequest& req, const CmpProgress& progress, const JobControl& control) {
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

  // A local folder that is missing, is a file, or cannot be read is an error:
  // walked, it would be a side without entries.
  for (const std::string* side : {&left, &right}) {
    if (side == &right && req.rightFs) continue;
    auto st = localFs().stat(*side);
    if (!st) {
      res.Error = st.error().message;
      return res;
    }
    if (!st->isDir()) {
      res.Error = *side + " ist kein Ordner";
      return res;
    }
    // Opened, not listed: a root of 100,000 entries is read once, by the walk.
    if (Status opened = probeFolder(*side, false); !opened) {
      res.Error = *side + ": " + systemErrorText(opened.error().sysErrno);
      return res;
    }
  }
  if (req.rightFs) {
    // A server folder that is missing, or is a file, is an error: walked, it would
    // be a side without entries, and every local entry would look missing there
    // (one the server will not list is caught after the walk).
    auto st = req.rightFs->stat(right);
    if (!st) {
      res.Error = st.error().message;
      return res;
    }
    if (!st->isDir()) {
      res.Error = right + " ist kein Ordner";
      return res;
    }
  }

  SyncFilter filter;
  filter.exclude = req.exclude;
  Scan scan(req.limit, progress, control);
  // What ends the compare after a walk: the limit, or the user's stop.
  auto stopped = [&] {
    if (scan.overLimit()) {
      res.TooMany = true;
      res.Scanned = scan.count();
      res.Left = left;
      res.Right = right;
      return true;
    }
    if (control.cancelled()) {
      res.Cancelled = true;
      return true;
    }
    return false;
  };

  // The two sides are walked at the same time: each walk mostly waits for the
  // disk's or the server's answers.
  WalkResult walkedL, walkedR;
  {
    // Links are rows of their own, compared by target, when both sides are local;
    // the server walk follows them.
    const bool keepLinks = !req.rightFs;
    std::jthread leftWalk([&] { walkedL = walkLocalTree(left, filter, scan.hooks("left"), keepLinks); });
    walkedR = req.rightFs ? walkTreeVia(*req.rightFs, right, filter, scan.hooks("right"))
                          : walkLocalTree(right, filter, scan.hooks("right"), keepLinks);
  }
  if (stopped()) return res;
  if (req.rightFs && walkedR.empty()) {
    // Empty, or a folder the server would not list (the walk tells nothing of its root).
    if (auto listed = req.rightFs->list(right); !listed) {
      res.Error = listed.error().message;
      return res;
    }
  }

  const bool sizeOnly = req.method == "size";
  const bool byContent = req.method == "content";
  Fs& fsL = localFs();
  Fs& fsR = req.rightFs ? *req.rightFs : localFs();
  std::vector<Pairing> pairs;
  pairs.reserve(walkedL.size() + walkedR.size() / 8);
  auto pair = [&](const WalkResult::value_type* l, const WalkResult::value_type* r) {
    Pairing& p = pairs.emplace_back();
    p.left = l;
    p.right = r;
    p.rel = l ? l->first : r->first;
    p.name = lastElement(p.rel);
    p.dir = dirOf(p.rel);
    p.fold = sortFold(p.name);
    p.isDir = (l && l->second.isDir) || (r && r->second.isDir);
    if (!r) p.status = CmpStatus::LeftOnly;
    else if (!l) p.status = CmpStatus::RightOnly;
    else if (typeOf(l->second) != typeOf(r->second)) {
      p.status = CmpStatus::Differs;  // a folder, a file or a link against another kind is never the same
      p.mismatch = true;
    } else if (l->second.isDir || extOf(l->first) != extOf(r->first))
      p.status = CmpStatus::Same;  // folders by name; differently typed files paired by stem are not compared
    else if (l->second.isLink) {
      auto tl = fsL.readLink(fsL.join(left, l->first));
      auto tr = fsR.readLink(fsR.join(right, r->first));
      p.status = tl && tr && *tl == *tr ? CmpStatus::Same : CmpStatus::Differs;
    } else if (l->second.size != r->second.size)
      p.status = CmpStatus::Differs;
    else if (byContent)
      p.status = sameBytes(fsL, fsL.join(left, l->first), fsR, fsR.join(right, r->first), control) ? CmpStatus::Same
                                                                                                   : CmpStatus::Differs;
    else if (!sizeOnly && l->second.mtime != r->second.mtime)
      p.status = CmpStatus::Differs;
    else p.status = CmpStatus::Same;
  };
  if (req.ignoreExt) {
    const CmpKeys keysL = cmpKeys(walkedL), keysR = cmpKeys(walkedR);
    for (const auto& [key, l] : keysL) {
      auto it = keysR.find(key);
      pair(l, it == keysR.end() ? nullptr : it->second);
    }
    for (const auto& [key, r] : keysR)
      if (!keysL.count(key)) pair(nullptr, r);
  } else {
    size_t matched = 0;
    for (const auto& l : walkedL) {
      auto it = walkedR.find(l.first);
      if (it != walkedR.end()) ++matched;
      pair(&l, it == walkedR.end() ? nullptr : &*it);
    }
    if (matched < walkedR.size())
      for (const auto& r : walkedR)
        if (!walkedL.count(r.first)) pair(nullptr, &r);
  }

  // By folder, folders first, then by name ignoring case (then exactly, so that
  // the order never depends on the walk).
  std::sort(pairs.begin(), pairs.end(), [](const Pairing& x, const Pairing& y) {
    if (int c = x.dir.compare(y.dir)) return c < 0;
    if (x.isDir != y.isDir) return x.isDir;
    if (int c = x.sortKey().compare(y.sortKey())) return c < 0;
    if (int c = x.rel.compare(y.rel)) return c < 0;
    return x.leftRel() > y.leftRel();  // a left entry before a right one of the same rel
  });

  std::vector<FolderCmpEntry> rows;
  rows.reserve(pairs.size());
  for (const Pairing& p : pairs) {
    FolderCmpEntry& e = rows.emplace_back();
    e.Rel = p.rel;
    e.Name = p.name;
    e.Dir = p.dir;
    e.IsDir = p.isDir;
    e.Status = statusName(p.status);
    e.TypeMismatch = p.mismatch;
    if (p.left) {
      e.LeftType = typeName(typeOf(p.left->second));
      e.LeftRel = p.left->first;
      e.LeftName = lastElement(p.left->first);
      e.LeftSize = p.left->second.size;
      e.LeftTime = p.left->second.mtime;
    }
    if (p.right) {
      e.RightType = typeName(typeOf(p.right->second));
      e.RightRel = p.right->first;
      e.RightName = lastElement(p.right->first);
      e.RightSize = p.right->second.size;
      e.RightTime = p.right->second.mtime;
    }
    switch (p.status) {
      case CmpStatus::Same: ++res.Same; break;
      case CmpStatus::Differs:
        ++res.Differs;
        e.Newer = e.LeftTime > e.RightTime ? "left" : e.RightTime > e.LeftTime ? "right" : "";
        break;
      case CmpStatus::LeftOnly: ++res.LeftOnly; break;
      case CmpStatus::RightOnly: ++res.RightOnly; break;
    }
  }

  res.Folders = buildFolderTree(rows);
  res.Entries = std::move(rows);
  res.Left = left;
  res.Right = right;
  return res;
}

}  // namespace oc
