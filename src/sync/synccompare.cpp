#include "sync/synccompare.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/paths.h"
#include "core/text.h"
#include "fs/local_fs.h"
#include "transfer/copyguard.h"

namespace oc {
namespace {

int kindOrder(const std::string& action) {
  static const char* const order[] = {"mkdir", "move", "new", "update", "delete", "conflict"};
  for (int i = 0; i < 6; ++i)
    if (action == order[i]) return i;
  return 6;
}

std::string lastElement(const std::string& rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

bool closeTimes(int64_t a, int64_t b) { return a - b <= kSyncTimeTolerance && b - a <= kSyncTimeTolerance; }

// Pairs new files with deleted ones that are the same file in another folder: the
// same name and size, and a time within the tolerance (a rename keeps the time; a
// different file that happens to share name and size rarely shares the second it
// was written). A pair is made only when it is the only candidate on both sides:
// a guess between look-alikes would put the wrong content in place.
void detectMoves(std::vector<SyncAction>& news, std::vector<SyncAction>& deletes, const WalkResult& src,
                 const WalkResult& dst, std::vector<SyncAction>& moves) {
  std::unordered_map<std::string, std::vector<size_t>> byKey;  // name|size -> file deletes
  for (size_t i = 0; i < deletes.size(); ++i)
    if (!deletes[i].IsDir) byKey[lastElement(deletes[i].Rel) + "|" + std::to_string(deletes[i].Size)].push_back(i);
  if (byKey.empty()) return;

  std::vector<int> takers(deletes.size(), 0);
  std::vector<long> partner(news.size(), -1);
  for (size_t n = 0; n < news.size(); ++n) {
    auto it = byKey.find(lastElement(news[n].Rel) + "|" + std::to_string(news[n].Size));
    if (it == byKey.end()) continue;
    int64_t sTime = src.at(news[n].Rel).mtime;
    long found = -1;
    int count = 0;
    for (size_t d : it->second)
      if (closeTimes(sTime, dst.at(deletes[d].Rel).mtime)) {
        found = static_cast<long>(d);
        ++count;
      }
    if (count != 1) continue;
    partner[n] = found;
    ++takers[found];
  }
  std::vector<bool> dropDelete(deletes.size(), false), dropNew(news.size(), false);
  for (size_t n = 0; n < news.size(); ++n) {
    if (partner[n] < 0 || takers[partner[n]] != 1) continue;
    SyncAction move = news[n];
    move.Action = "move";
    move.From = deletes[partner[n]].Rel;
    moves.push_back(std::move(move));
    dropNew[n] = true;
    dropDelete[partner[n]] = true;
  }
  auto keep = [](std::vector<SyncAction>& v, const std::vector<bool>& drop) {
    std::vector<SyncAction> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i)
      if (!drop[i]) out.push_back(std::move(v[i]));
    v = std::move(out);
  };
  keep(news, dropNew);
  keep(deletes, dropDelete);
}

// True when `rel` is one of `folders` or lies below one.
bool below(const std::string& rel, const std::vector<std::string>& folders) {
  for (const auto& f : folders)
    if (rel == f || (rel.size() > f.size() && rel[f.size()] == '/' && rel.compare(0, f.size(), f) == 0)) return true;
  return false;
}

}  // namespace

SyncResult planSync(const WalkResult& src, const WalkResult& dst, const SyncParams& params,
                    const std::vector<std::string>& unreadSource, bool foldCase) {
  SyncResult res;
  const bool mirror = params.Mode == "mirror";
  const bool sizeOnly = params.Compare == "size";
  DstLookup look(dst, foldCase);
  std::vector<SyncAction> mkdirs, news, updates, deletes, moves, conflicts;
  std::unordered_set<std::string> retyped;  // destination rels whose kind differs from the source's
  for (const auto& [rel, meta] : src) {
    auto hit = look.find(rel);
    if (hit && hit->meta->isDir != meta.isDir) {
      // A file where the source has a folder, or the reverse: a mirror deletes the
      // destination entry (to the trash under that policy) and copies the source;
      // an update leaves both and tells.
      if (!mirror) {
        conflicts.push_back({rel, "", hit->dstRel, "conflict", meta.isDir, meta.size, kConflictType});
        continue;
      }
      retyped.insert(hit->dstRel.empty() ? rel : hit->dstRel);
      hit.reset();
    }
    if (hit && foldCase && !hit->dstRel.empty()) {
      // Found in another case: a name changed only in case is renamed in place;
      // the entry's steps then go to its new name.
      const std::string dstName = lastElement(hit->dstRel), srcName = lastElement(rel);
      if (toNFC(dstName) != toNFC(srcName)) {
        std::string renamed = hit->dstRel.substr(0, hit->dstRel.size() - dstName.size()) + srcName;
        moves.push_back({rel, hit->dstRel, renamed == rel ? "" : renamed, "move", meta.isDir, meta.isDir ? 0 : meta.size});
        hit->dstRel = renamed == rel ? "" : renamed;
      }
    }
    if (meta.isDir) {
      if (!hit) mkdirs.push_back({rel, "", look.mapNew(rel), "mkdir", true, 0});
      continue;
    }
    if (!hit) {
      news.push_back({rel, "", look.mapNew(rel), "new", false, meta.size});
      continue;
    }
    const FileMeta& d = *hit->meta;
    const bool sameTime = closeTimes(meta.mtime, d.mtime);
    const bool sameSize = meta.size == d.size;
    if (sameSize && (sameTime || sizeOnly)) {
      ++res.SameCount;
    } else if (mirror || d.mtime + kSyncTimeTolerance < meta.mtime) {
      updates.push_back({rel, "", hit->dstRel, "update", false, meta.size});
    } else if (sameTime) {
      // Another size at the same time: both sides were written within the tolerance.
      conflicts.push_back({rel, "", hit->dstRel, "conflict", false, meta.size, kConflictBoth});
    } else {
      // The destination is newer: an update never overwrites it.
      conflicts.push_back({rel, "", hit->dstRel, "conflict", false, meta.size, kConflictDstNewer});
    }
  }
  if (mirror) {
    // A folder that holds what the walk left out (excluded entries, links) cannot
    // be emptied, and neither can the folders above it: they are kept, not
    // planned for deletion (and reported as kept) on every run.
    std::unordered_set<std::string> kept;
    for (const auto& [rel, meta] : dst)
      if (meta.isDir && meta.holdsLeftOut)
        for (std::string r = rel; !r.empty() && kept.insert(r).second;) {
          size_t slash = r.rfind('/');
          r = slash == std::string::npos ? "" : r.substr(0, slash);
        }
    for (const auto& [rel, meta] : dst)
      if ((!src.count(rel) || retyped.count(rel)) && !look.claimed(rel) && !below(rel, unreadSource) &&
          !(meta.isDir && kept.count(rel)))
        deletes.push_back({rel, "", "", "delete", meta.isDir, meta.size});
    if (params.DetectMoves) detectMoves(news, deletes, src, dst, moves);
  }

  res.MkdirCount = static_cast<int64_t>(mkdirs.size());
  res.MoveCount = static_cast<int64_t>(moves.size());
  res.NewCount = static_cast<int64_t>(news.size());
  res.UpdateCount = static_cast<int64_t>(updates.size());
  res.DeleteCount = static_cast<int64_t>(deletes.size());
  res.ConflictCount = static_cast<int64_t>(conflicts.size());
  for (auto* list : {&mkdirs, &moves, &news, &updates, &deletes, &conflicts})
    for (auto& a : *list) {
      if (a.Action != "mkdir" && a.Action != "delete" && a.Action != "conflict") res.TotalBytes += a.Size;
      res.Actions.push_back(std::move(a));
    }
  std::sort(res.Actions.begin(), res.Actions.end(), [](const SyncAction& a, const SyncAction& b) {
    int ka = kindOrder(a.Action), kb = kindOrder(b.Action);
    return ka != kb ? ka < kb : a.Rel < b.Rel;
  });
  return res;
}

SyncResult syncCompare(Fs* remote, const SyncParams& params,
                       const std::function<void(int64_t, const std::string&)>& scanning, const JobControl& control) {
  SyncResult res;
  ScanReporter reporter(scanning);
  if (!params.ConnID.empty() && !remote) {
    res.Error = kNotConnected;
    return res;
  }
  const bool srcLocal = params.srcIsLocal(), dstLocal = params.dstIsLocal();
  std::string srcRoot = srcLocal ? expandHome(params.SrcPath) : params.SrcPath;
  std::string dstRoot = dstLocal ? expandHome(params.DstPath) : params.DstPath;
  if (srcLocal && dstLocal)
    if (Status s = syncRootsConflict(srcRoot, dstRoot); !s) {
      res.Error = s.error().message;
      return res;
    }
  if (Status s = checkReadable(srcLocal, remote, srcRoot, false); !s) {
    res.Error = s.error().message;
    return res;
  }
  if (Status s = checkReadable(dstLocal, remote, dstRoot, true); !s) {
    res.Error = s.error().message;
    return res;
  }
  const SyncFilter filter = params.filter();
  auto walk = [&](bool local, const std::string& root, bool isSource) {
    WalkHooks hooks = reporter.hooks(isSource);
    hooks.control = control;
    if (local) return walkLocalTree(root, filter, hooks);
    // A server's links are followed on the source only: on the destination an
    // entry reached through a link lies outside the tree that may be changed.
    return walkTreeVia(*remote, root, filter, hooks, {.followLinks = isSource});
  };
  WalkResult src = walk(srcLocal, srcRoot, true);
  const std::vector<std::string> unread = reporter.unreadSource();
  if (control.cancelled()) {
    res.Error = kSyncCancelledCode;
    return res;
  }
  WalkResult dst = walk(dstLocal, dstRoot, false);
  if (control.cancelled()) {
    res.Error = kSyncCancelledCode;
    return res;
  }
  // Names on the destination may ignore case (FAT, SMB, most disks of other systems).
  const bool folds = namesIgnoreCase(dstLocal ? static_cast<Fs&>(localFs()) : *remote, dstRoot);
  res = planSync(src, dst, params, unread, folds);
  res.ScanErrors = reporter.takeErrors();
  // An empty source root (a disk that is not there) stops a mirror before it
  // deletes the whole destination.
  if (res.DeleteCount > 0 && src.empty())
    if (Status s = checkSourceRoot(srcLocal, remote, srcRoot); !s) res = SyncResult{.Error = s.error().message};
  return res;
}

}  // namespace oc
