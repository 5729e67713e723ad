#include "sync/syncapply.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "core/job.h"
#include "core/paths.h"
#include "fs/local_fs.h"
#include "fs/tree.h"
#include "remote/sftpclient.h"
#include "transfer/copyguard.h"
#include "transfer/transferfile.h"

namespace oc {
namespace {

constexpr auto kReportEvery = std::chrono::milliseconds(300);

// A rel from the page must stay below its root: relative, and no element that is
// empty, "." or "..".
bool plainRel(const std::string& rel) {
  if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (true) {
    size_t slash = rel.find('/', start);
    std::string_view el(rel.data() + start, (slash == std::string::npos ? rel.size() : slash) - start);
    if (el.empty() || el == "." || el == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

int depth(const std::string& rel) { return static_cast<int>(std::count(rel.begin(), rel.end(), '/')); }

struct Side {
  Fs& fs;
  bool local;
  std::string root;

  std::string pathOf(const std::string& rel) const {
    return local ? cleanPath(joinPath(root, rel)) : cleanRemotePath(root + "/" + rel);
  }
};

// Refuses a destination path that leads through a link below the root: whatever
// lies behind a link is outside the tree the plan may change. Folders found to be
// real are remembered for the rest of the run.
class DestGuard {
 public:
  explicit DestGuard(const Side& dst) : dst_(dst) {}

  Status check(const std::string& rel) {
    missing_.clear();
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
      std::string folder = rel.substr(0, slash);
      if (real_.count(folder)) continue;
      auto st = dst_.fs.lstat(dst_.pathOf(folder));
      if (!st) {  // missing from here on: made as real folders
        missing_ = std::move(folder);
        return {};
      }
      if (st->isLink()) return fail("Pfad führt über einen Link: " + dst_.pathOf(folder));
      if (!st->isDir()) return {};  // the step itself will fail and say why
      real_.insert(std::move(folder));
    }
    return {};
  }

  // The first folder on the way that the last check found missing ("" when none).
  const std::string& missing() const { return missing_; }
  // A folder this run has just made.
  void made(std::string folder) { real_.insert(std::move(folder)); }

 private:
  const Side& dst_;
  std::unordered_set<std::string> real_;
  std::string missing_;
};

class Run {
 public:
  Run(const Side& src, const Side& dst, const SyncParams& params, bool bothRemote, const JobControl& ctl)
      : src_(src), dst_(dst), params_(params), bothRemote_(bothRemote), ctl_(ctl), guard_(dst) {}

  SyncApplyResult go(const std::vector<SyncAction>& actions, const SyncProgressSink& sink) {
    std::vector<const SyncAction*> moves, copies, mkdirs, deletes;
    for (const auto& a : actions) {
      if (a.Action == "move") moves.push_back(&a);
      else if (a.Action == "new" || a.Action == "update") copies.push_back(&a);
      else if (a.Action == "mkdir") mkdirs.push_back(&a);
      else if (a.Action == "delete") deletes.push_back(&a);
    }
    std::stable_sort(mkdirs.begin(), mkdirs.end(), [](auto* a, auto* b) { return depth(a->Rel) < depth(b->Rel); });
    std::stable_sort(deletes.begin(), deletes.end(), [](auto* a, auto* b) { return depth(a->Rel) > depth(b->Rel); });
    counters_.totalFiles = static_cast<int64_t>(moves.size() + copies.size() + mkdirs.size() + deletes.size());
    for (auto* c : copies) counters_.totalBytes += std::max<int64_t>(0, c->Size);

    ProgressMeter meter(std::chrono::steady_clock::now());
    std::optional<PeriodicReporter> reporter;
    if (sink) reporter.emplace(kReportEvery, [&] { sink(snapshot(meter)); });

    phase(moves, [&](const SyncAction& a) { return move(a); });
    copyAll(copies);
    phase(mkdirs, [&](const SyncAction& a) { return mkdir(a); });
    phase(deletes, [&](const SyncAction& a) { return remove(a); });
    reporter.reset();  // the last report

    SyncApplyResult r;
    r.Cancelled = ctl_.cancelled();
    r.Summary = std::to_string(created_.load()) + " neu, " + std::to_string(updated_.load()) + " aktualisiert, " +
                std::to_string(moved_.load()) + " verschoben, " + std::to_string(deleted_.load()) + " gelöscht";
    if (!skipped_.empty()) r.Summary += ", " + std::to_string(skipped_.size()) + " Fehler";
    if (r.Cancelled) r.Summary = "abgebrochen — " + r.Summary;
    r.Skipped = std::move(skipped_);
    return r;
  }

 private:
  SyncProgressEvent snapshot(ProgressMeter& meter) const {
    SyncProgressEvent ev;
    fillTransferProgress(ev, counters_, meter, false);
    return ev;
  }

  // Runs one kind of step over its list until a stop. A step answers whether it
  // ran to its end (true) or was cut short by the stop (false: neither done nor failed).
  template <class Step>
  void phase(const std::vector<const SyncAction*>& list, Step step) {
    for (const SyncAction* a : list) {
      if (ctl_.cancelled()) return;
      if (!step(*a)) return;
      ++counters_.filesDone;
    }
  }

  void skip(const SyncAction& a, const std::string& why) {
    std::lock_guard lock(skippedMu_);
    skipped_.push_back({a.Rel, a.Action, why});
  }

  // The checks every step makes on the rels it touches.
  bool safe(const SyncAction& a, std::initializer_list<const std::string*> rels) {
    for (const std::string* rel : rels) {
      if (!plainRel(*rel)) {
        skip(a, "ungültiger Pfad: " + *rel);
        return false;
      }
      if (Status s = guard_.check(*rel); !s) {
        skip(a, s.error().message);
        return false;
      }
    }
    return true;
  }

  void prepareParent(const std::string& rel) {
    size_t slash = rel.rfind('/');
    if (slash == std::string::npos) return;
    std::string parent = rel.substr(0, slash);
    if (madeDirs_.count(parent)) return;
    // Where the guard has just seen the way end, the folders from there on are
    // made one by one without asking first (on a server each question is a round trip).
    const std::string& missing = guard_.missing();
    bool made = false;
    if (!missing.empty() && (parent == missing || parent.starts_with(missing + "/"))) {
      for (size_t at = missing.size();;) {
        std::string folder = parent.substr(0, at);
        if (!dst_.fs.mkdir(dst_.pathOf(folder), 0755)) break;
        guard_.made(folder);
        if (at == parent.size()) {
          made = true;
          break;
        }
        at = parent.find('/', at + 1);
        if (at == std::string::npos) at = parent.size();
      }
    }
    if (made || makeDirs(dst_.fs, dst_.pathOf(parent), 0755)) madeDirs_.insert(parent);  // failures show in the step
  }

  bool move(const SyncAction& a) {
    if (!safe(a, {&a.From, &a.target()})) return true;
    prepareParent(a.target());
    if (Status s = dst_.fs.rename(dst_.pathOf(a.From), dst_.pathOf(a.target())); !s)
      skip(a, s.error().message);
    else
      ++moved_;
    return true;
  }

  // The new and changed files. The checks and the folders come first, one after
  // the other; then the files go with a few at a time (transferFiles). Counters,
  // the skipped list and the current file are shared with its threads.
  void copyAll(const std::vector<const SyncAction*>& list) {
    std::vector<const SyncAction*> ready;
    std::vector<FileTransfer> files;
    for (const SyncAction* a : list) {
      if (ctl_.cancelled()) return;
      if (!plainRel(a->Rel)) {
        skip(*a, "ungültiger Pfad: " + a->Rel);
      } else if (!safe(*a, {&a->target()})) {
        // told by safe()
      } else if (bothRemote_) {
        skip(*a, kSyncServerToServer);
      } else {
        prepareParent(a->target());
        ready.push_back(a);
        files.push_back({src_.pathOf(a->Rel), dst_.pathOf(a->target()), std::max<int64_t>(0, a->Size),
                         a->Action == "new"});
        continue;
      }
      ++counters_.filesDone;
    }
    std::atomic<size_t> current{SIZE_MAX};
    TransferHooks hooks;
    hooks.started = [&](size_t i) {
      current.store(i);
      counters_.startFile(ready[i]->Rel, ready[i]->Size);
    };
    // The current file's own bytes are those of the one started last.
    hooks.progress = [&](size_t i, int64_t n) {
      counters_.bytesDone += n;
      if (current.load() == i) counters_.fileBytesDone += n;
    };
    hooks.done = [&](size_t i, const Status& s) {
      const SyncAction& a = *ready[i];
      if (!s) {
        if (isCancelled(s.error())) return;  // neither done nor failed; its temporary is gone
        skip(a, s.error().message);
      } else if (a.Action == "update") {
        ++updated_;
      } else {
        ++created_;
      }
      ++counters_.filesDone;
    };
    transferFiles(src_.fs, src_.local, dst_.fs, dst_.local, files, hooks, ctl_);
  }

  bool mkdir(const SyncAction& a) {
    if (!safe(a, {&a.target()})) return true;
    if (Status s = makeDirs(dst_.fs, dst_.pathOf(a.target()), 0755); !s) skip(a, s.error().message);
    return true;
  }

  bool remove(const SyncAction& a) {
    if (!safe(a, {&a.Rel})) return true;
    std::string path = dst_.pathOf(a.Rel);
    auto st = dst_.fs.lstat(path);
    if (!st) {
      skip(a, st.error().message);
      return true;
    }
    // A folder goes only once it is empty: whatever the plan did not name (excluded
    // entries, links, files that came after the compare) stays, and so does the folder.
    if (st->isDir()) {
      auto entries = dst_.fs.listNoFollow(path);
      if (!entries) {
        skip(a, entries.error().message);
        return true;
      }
      if (!entries->empty()) {
        skip(a, "Ordner nicht gelöscht: er enthält " + std::to_string(entries->size()) +
                    " Einträge, die der Plan nicht löscht (z. B. " + entries->front().name + ")");
        return true;
      }
    }
    Status s = params_.DeletePolicy == "trash" ? toTrash(a.Rel, path)
               : st->isDir()                   ? dst_.fs.removeDir(path)
                                               : dst_.fs.removeFile(path);  // a link goes as a link
    if (!s)
      skip(a, s.error().message);
    else
      ++deleted_;
    return true;
  }

  // Into ".OrlithTrash" in the destination root, under the same rel.
  Status toTrash(const std::string& rel, const std::string& path) {
    std::string trashRel = std::string(kSyncTrashFolder) + "/" + rel;
    OC_TRY(guard_.check(trashRel));
    std::string target = dst_.pathOf(trashRel);
    (void)makeDirs(dst_.fs, dst_.fs.parent(target), 0755);
    return dst_.fs.rename(path, uniqueTrashDst(dst_.fs, target));
  }

  const Side& src_;
  const Side& dst_;
  const SyncParams& params_;
  const bool bothRemote_;
  const JobControl ctl_;
  DestGuard guard_;
  JobCounters counters_;
  std::unordered_set<std::string> madeDirs_;
  std::mutex skippedMu_;
  std::vector<SkippedItem> skipped_;
  std::atomic<int64_t> created_{0}, updated_{0}, moved_{0}, deleted_{0};
};

}  // namespace

std::string uniqueTrashDst(Fs& fs, const std::string& path) {
  if (!fs.lstat(path)) return path;
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A name's leading dot (".profile") starts no extension.
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  std::string stem = path.substr(0, dot), ext = path.substr(dot);
  for (int n = 2; n <= 99999; ++n) {
    std::string candidate = stem + " " + std::to_string(n) + ext;
    if (!fs.lstat(candidate)) return candidate;
  }
  return path;
}

Result<SyncApplyResult> syncApply(Fs* remote, const SyncParams& params, const std::vector<SyncAction>& actions,
                                  const SyncProgressSink& sink, const JobControl& ctl) {
  if (!params.ConnID.empty() && !remote) return notConnected();
  const bool srcLocal = params.srcIsLocal(), dstLocal = params.dstIsLocal();
  Side src{srcLocal ? static_cast<Fs&>(localFs()) : *remote, srcLocal,
           srcLocal ? expandHome(params.SrcPath) : cleanRemotePath(params.SrcPath)};
  Side dst{dstLocal ? static_cast<Fs&>(localFs()) : *remote, dstLocal,
           dstLocal ? expandHome(params.DstPath) : cleanRemotePath(params.DstPath)};

  if (srcLocal && dstLocal) OC_TRY(syncRootsConflict(src.root, dst.root));
  OC_TRY(checkDstWritable(&dst.fs, dst.root));
  Run run(src, dst, params, !srcLocal && !dstLocal, ctl);
  return run.go(actions, sink);
}

}  // namespace oc
