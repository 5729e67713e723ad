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
#include "core/fileio.h"
#include "core/folder_at.h"
#include "core/oserror.h"
#include "core/paths.h"
#include "core/text.h"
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

// `path`, or "name 2.ext", "name 3.ext", ... beside it: the first that `taken` denies.
template <class Taken>
std::string freeName(const std::string& path, Taken taken) {
  if (!taken(path)) return path;
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A name's leading dot (".profile") starts no extension.
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  std::string stem = path.substr(0, dot), ext = path.substr(dot);
  for (int n = 2; n <= 99999; ++n) {
    std::string candidate = stem + " " + std::to_string(n) + ext;
    if (!taken(candidate)) return candidate;
  }
  return path;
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

// The destination's steps by rel, each checked when it runs and never through a
// link below the root: whatever lies behind a link is outside the tree the plan
// may change. Nothing is remembered between steps, as a folder may be swapped for
// a link at any moment of a long run.
class Dest {
 public:
  explicit Dest(const Side& side) : side_(side) {}
  virtual ~Dest() = default;

  const Side& side() const { return side_; }
  std::string pathOf(const std::string& rel) const { return side_.pathOf(rel); }

  // The folder with its parents; answers whether the folder itself was made now.
  virtual Result<bool> makeFolders(const std::string& rel) = 0;
  // Folders the plan found missing: made without asking first (on a server each
  // question is a round trip).
  std::unordered_set<std::string> expectMissing;
  virtual Result<FsStat> lstat(const std::string& rel) = 0;
  virtual Result<std::vector<FsEntry>> list(const std::string& rel) = 0;  // a folder, not a link
  virtual Status rename(const std::string& from, const std::string& to) = 0;  // never replaces
  virtual Status remove(const std::string& rel, bool isDir) = 0;             // a link goes as a link
  // Keeps the file at `rel` also at `keepRel` before it is replaced. Answers
  // whether `rel` is still in place (a hard link) or has moved there.
  virtual Result<bool> keep(const std::string& rel, const std::string& keepRel) = 0;

  // Removes what a killed run left in the folder: regular files named in the form
  // of our temporaries (".NAME.oc-<16 hex>"), nothing else.
  void sweep(const std::string& folder) {
    auto entries = list(folder);
    if (!entries) return;
    for (const auto& e : *entries)
      if (e.st.isRegular() && isTempSiblingName(e.name)) (void)remove(folder.empty() ? e.name : folder + "/" + e.name, false);
  }

 protected:
  static std::pair<std::string, std::string> split(const std::string& rel) {
    size_t slash = rel.rfind('/');
    if (slash == std::string::npos) return {"", rel};
    return {rel.substr(0, slash), rel.substr(slash + 1)};
  }

  const Side& side_;
};

// The local disk: every step works from the root's descriptor down, each folder
// opened from the one above it without following links, and ends in an *at call.
class LocalDest : public Dest {
 public:
  using Dest::Dest;

  Result<bool> makeFolders(const std::string& rel) override {
    bool made = false;
    OC_TRY(openFolderBelow(side_.root, rel, true, &made));
    return made;
  }

  Result<FsStat> lstat(const std::string& rel) override {
    auto [parent, name] = split(rel);
    OC_ASSIGN_OR_RETURN(UniqueFd dir, openFolderBelow(side_.root, parent));
    return lstatAt(dir.get(), name, pathOf(rel));
  }

  Result<std::vector<FsEntry>> list(const std::string& rel) override {
    OC_ASSIGN_OR_RETURN(UniqueFd dir, openFolderBelow(side_.root, rel));
    return listFolderAt(dir.get(), ".", rel.empty() ? side_.root : pathOf(rel));
  }

  Status rename(const std::string& from, const std::string& to) override {
    auto [fromParent, fromName] = split(from);
    auto [toParent, toName] = split(to);
    OC_ASSIGN_OR_RETURN(UniqueFd a, openFolderBelow(side_.root, fromParent));
    OC_ASSIGN_OR_RETURN(UniqueFd b, openFolderBelow(side_.root, toParent));
    if (renameNoReplaceAt(a.get(), fromName.c_str(), b.get(), toName.c_str()) != 0)
      return std::unexpected(osError("rename", pathOf(from), pathOf(to), errno));
    return {};
  }

  Status remove(const std::string& rel, bool isDir) override {
    auto [parent, name] = split(rel);
    OC_ASSIGN_OR_RETURN(UniqueFd dir, openFolderBelow(side_.root, parent));
    return removeAt(dir.get(), name, isDir, pathOf(rel));
  }

  Result<bool> keep(const std::string& rel, const std::string& keepRel) override {
    auto [parent, name] = split(rel);
    auto [keepParent, keepName] = split(keepRel);
    OC_ASSIGN_OR_RETURN(UniqueFd a, openFolderBelow(side_.root, parent));
    OC_ASSIGN_OR_RETURN(UniqueFd b, openFolderBelow(side_.root, keepParent));
    OC_ASSIGN_OR_RETURN(bool linked, hardLinkAt(a.get(), name, b.get(), keepName, pathOf(rel), pathOf(keepRel)));
    if (linked) return true;
    // A file system without hard links: the old file moves there and comes back
    // should the new one fail.
    OC_TRY(rename(rel, keepRel));
    return false;
  }
};

// A server: right before each step an lstat of every folder on its way.
class ServerDest : public Dest {
 public:
  using Dest::Dest;

  Result<bool> makeFolders(const std::string& rel) override {
    // Element by element from the root, each checked before the next is used. A
    // folder the plan found missing is made first and asked after only when that
    // fails: a mkdir never follows a link at its own name.
    std::string path = side_.root;
    bool made = false;
    for (size_t start = 0; start < rel.size();) {
      size_t slash = rel.find('/', start);
      if (slash == std::string::npos) slash = rel.size();
      path = side_.fs.join(path, std::string_view(rel).substr(start, slash - start));
      start = slash + 1;
      made = false;
      if (expectMissing.count(rel.substr(0, slash)) && side_.fs.mkdir(path, 0755)) {
        made = true;
        continue;
      }
      auto st = side_.fs.lstat(path);
      if (st && st->isLink()) return fail(kThroughLink + path, ErrCode::Io);
      if (st && st->isDir()) continue;
      if (st) return std::unexpected(Error{"mkdir " + path + ": File exists", ErrCode::Exists, EEXIST});
      if (Status s = side_.fs.mkdir(path, 0755); !s) {
        auto again = side_.fs.lstat(path);  // made by someone else meanwhile
        if (!again || !again->isDir()) return std::unexpected(s.error());
      } else {
        made = true;
      }
    }
    return made;
  }

  Result<FsStat> lstat(const std::string& rel) override {
    OC_TRY(way(rel));
    return side_.fs.lstat(pathOf(rel));
  }

  Result<std::vector<FsEntry>> list(const std::string& rel) override {
    std::string path = rel.empty() ? side_.root : pathOf(rel);
    if (!rel.empty()) {
      OC_TRY(way(rel));
      OC_ASSIGN_OR_RETURN(FsStat st, side_.fs.lstat(path));
      if (st.isLink()) return fail(kThroughLink + path, ErrCode::Io);
    }
    return side_.fs.list(path);
  }

  Status rename(const std::string& from, const std::string& to) override {
    OC_TRY(way(from));
    OC_TRY(way(to));
    return side_.fs.rename(pathOf(from), pathOf(to));
  }

  Status remove(const std::string& rel, bool isDir) override {
    OC_TRY(way(rel));
    return isDir ? side_.fs.removeDir(pathOf(rel)) : side_.fs.removeFile(pathOf(rel));
  }

  Result<bool> keep(const std::string& rel, const std::string& keepRel) override {
    OC_TRY(rename(rel, keepRel));
    return false;
  }

 private:
  Status way(const std::string& rel) { return checkWay(side_.fs, Confined{side_.root, rel}); }
};

class Run {
 public:
  Run(const Side& src, Dest& dst, const SyncParams& params, bool bothRemote, const JobControl& ctl,
      const SyncStepHook& beforeStep)
      : src_(src), dst_(dst), params_(params), bothRemote_(bothRemote), ctl_(ctl), beforeStep_(beforeStep) {}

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
    // Deletions that clear the place of a copy or a folder (a folder where a file
    // goes, or the reverse) go first; the others stay last.
    std::unordered_set<std::string> targets, onTheWay;
    for (auto* list : {&copies, &mkdirs, &moves})
      for (const SyncAction* a : *list) {
        const std::string& t = a->target();
        targets.insert(t);
        for (size_t slash = t.find('/'); slash != std::string::npos; slash = t.find('/', slash + 1))
          onTheWay.insert(t.substr(0, slash));
      }
    auto clears = [&](const SyncAction* d) {
      if (targets.count(d->Rel) || onTheWay.count(d->Rel)) return true;
      for (size_t slash = d->Rel.find('/'); slash != std::string::npos; slash = d->Rel.find('/', slash + 1))
        if (targets.count(d->Rel.substr(0, slash))) return true;
      return false;
    };
    std::vector<const SyncAction*> clearing;
    if (!targets.empty()) {
      auto rest = std::stable_partition(deletes.begin(), deletes.end(), [&](auto* d) { return !clears(d); });
      clearing.assign(rest, deletes.end());
      deletes.erase(rest, deletes.end());
    }
    counters_.totalFiles = static_cast<int64_t>(moves.size() + copies.size() + mkdirs.size() + deletes.size());
    for (const SyncAction* m : mkdirs)
      if (plainRel(m->target())) dst_.expectMissing.insert(m->target());
    for (auto* c : copies) counters_.totalBytes += std::max<int64_t>(0, c->Size);

    ProgressMeter meter(std::chrono::steady_clock::now());
    std::optional<PeriodicReporter> reporter;
    if (sink) reporter.emplace(kReportEvery, [&] { sink(snapshot(meter)); });

    phase(clearing, [&](const SyncAction& a) { return remove(a); });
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
    r.LogLines = std::move(log_);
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
      if (beforeStep_) beforeStep_(*a);
      if (!step(*a)) return;
      ++counters_.filesDone;
    }
  }

  void note(std::string line) {
    std::lock_guard lock(skippedMu_);
    log_.push_back(std::move(line));
  }

  void skip(const SyncAction& a, const std::string& why) {
    std::lock_guard lock(skippedMu_);
    skipped_.push_back({a.Rel, a.Action, why});
  }

  bool plain(const SyncAction& a, std::initializer_list<const std::string*> rels) {
    for (const std::string* rel : rels)
      if (!plainRel(*rel)) {
        skip(a, "ungültiger Pfad: " + *rel);
        return false;
      }
    return true;
  }

  // The folder a file goes into: made when missing, and cleared of temporaries a
  // killed run left there (once per run and folder).
  Status prepareParent(const std::string& rel) {
    size_t slash = rel.rfind('/');
    std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash);
    if (prepared_.count(parent)) return {};
    OC_ASSIGN_OR_RETURN(bool made, dst_.makeFolders(parent));
    if (!made) dst_.sweep(parent);  // a folder made just now holds nothing
    prepared_.insert(std::move(parent));
    return {};
  }

  bool move(const SyncAction& a) {
    if (!plain(a, {&a.From, &a.target()})) return true;
    Status s = prepareParent(a.target());
    if (s && a.From != a.target() && foldCase(a.From) == foldCase(a.target())) {
      // Another case of the same name: where names ignore case the new name is
      // taken by the entry itself, so the rename goes through a free name.
      size_t slash = a.From.rfind('/');
      std::string via = (slash == std::string::npos ? "" : a.From.substr(0, slash + 1)) +
                        tempSiblingName(a.From.substr(slash == std::string::npos ? 0 : slash + 1));
      s = dst_.rename(a.From, via);
      if (s && !(s = dst_.rename(via, a.target()))) (void)dst_.rename(via, a.From);
    } else if (s) {
      s = dst_.rename(a.From, a.target());
    }
    if (!s) {
      skip(a, s.error().message);
    } else {
      ++moved_;
      note("move " + a.From + " -> " + a.target());
    }
    return true;
  }

  // Under the trash policy the version a copy replaces goes to the trash first.
  struct Kept {
    std::string rel;
    bool moved = false;  // the old file left its place (and comes back on failure)
  };

  // The new and changed files. The checks and the folders come first, one after
  // the other; then the files go with a few at a time (transferFiles). Counters,
  // the skipped list and the current file are shared with its threads.
  void copyAll(const std::vector<const SyncAction*>& list) {
    std::vector<const SyncAction*> ready;
    std::vector<FileTransfer> files;
    std::vector<std::optional<Kept>> kept;
    const bool toTrash = params_.DeletePolicy == "trash";
    for (const SyncAction* a : list) {
      if (ctl_.cancelled()) return;
      if (beforeStep_) beforeStep_(*a);
      if (!plain(*a, {&a->Rel, &a->target()})) {
        // told
      } else if (bothRemote_) {
        skip(*a, kSyncServerToServer);
      } else if (Status s = prepareParent(a->target()); !s) {
        skip(*a, s.error().message);
      } else {
        std::optional<Kept> k;
        if (toTrash && a->Action == "update") {
          auto r = keepOld(a->target());
          if (!r) {
            skip(*a, r.error().message);
            ++counters_.filesDone;
            continue;
          }
          k = std::move(*r);
        }
        ready.push_back(a);
        kept.push_back(std::move(k));
        FileTransfer t{src_.pathOf(a->Rel), dst_.pathOf(a->target()), std::max<int64_t>(0, a->Size),
                       a->Action == "new" || (kept.back() && kept.back()->moved)};
        t.place = Confined{dst_.side().root, a->target()};
        files.push_back(std::move(t));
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
    std::vector<char> finished(ready.size(), 0);
    hooks.done = [&](size_t i, const Status& s) {
      const SyncAction& a = *ready[i];
      finished[i] = s ? 1 : 0;
      if (!s) {
        if (isCancelled(s.error())) return;  // neither done nor failed; its temporary is gone
        skip(a, s.error().message);
      } else {
        ++(a.Action == "update" ? updated_ : created_);
        note(a.Action + " " + a.target() + (kept[i] ? " (old version: " + kept[i]->rel + ")" : ""));
      }
      ++counters_.filesDone;
    };
    transferFiles(src_.fs, src_.local, dst_.side().fs, dst_.side().local, files, hooks, ctl_);
    // A replaced file kept in the trash for a copy that did not happen: a moved one
    // comes back, a hard link goes.
    for (size_t i = 0; i < ready.size(); ++i) {
      if (finished[i] || !kept[i]) continue;
      if (kept[i]->moved) (void)dst_.rename(kept[i]->rel, ready[i]->target());
      else (void)dst_.remove(kept[i]->rel, false);
    }
  }

  Result<Kept> keepOld(const std::string& rel) {
    auto st = dst_.lstat(rel);
    if (!st && st.error().code == ErrCode::NotFound) return Kept{};
    if (!st) return std::unexpected(st.error());
    OC_ASSIGN_OR_RETURN(std::string trashRel, trashPlace(rel));
    OC_ASSIGN_OR_RETURN(bool inPlace, dst_.keep(rel, trashRel));
    return Kept{std::move(trashRel), !inPlace};
  }

  bool mkdir(const SyncAction& a) {
    if (!plain(a, {&a.target()})) return true;
    if (auto s = dst_.makeFolders(a.target()); !s) skip(a, s.error().message);
    else note("mkdir " + a.target());
    return true;
  }

  bool remove(const SyncAction& a) {
    if (!plain(a, {&a.Rel})) return true;
    auto st = dst_.lstat(a.Rel);
    if (!st) {
      skip(a, st.error().message);
      return true;
    }
    // A folder goes only once it is empty: whatever the plan did not name (excluded
    // entries, links, files that came after the compare) stays, and so does the folder.
    if (st->isDir()) {
      auto entries = dst_.list(a.Rel);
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
    std::string trashRel;
    Status s = params_.DeletePolicy == "trash" ? toTrash(a.Rel, trashRel) : dst_.remove(a.Rel, st->isDir());
    if (!s) {
      skip(a, s.error().message);
    } else {
      ++deleted_;
      note("delete " + a.Rel + (trashRel.empty() ? "" : " -> " + trashRel));
    }
    return true;
  }

  // A free place for `rel` in ".OrlithTrash" of the destination root: the same rel,
  // or "name 2.ext", "name 3.ext", ... beside it; its folder is made.
  Result<std::string> trashPlace(const std::string& rel) {
    std::string trashRel = std::string(kSyncTrashFolder) + "/" + rel;
    size_t slash = trashRel.rfind('/');
    OC_TRY(dst_.makeFolders(trashRel.substr(0, slash)));  // (made or there)
    return freeName(trashRel, [&](const std::string& r) { return static_cast<bool>(dst_.lstat(r)); });
  }

  Status toTrash(const std::string& rel, std::string& trashRel) {
    OC_ASSIGN_OR_RETURN(trashRel, trashPlace(rel));
    return dst_.rename(rel, trashRel);
  }

  const Side& src_;
  Dest& dst_;
  const SyncParams& params_;
  const bool bothRemote_;
  const JobControl ctl_;
  const SyncStepHook& beforeStep_;
  JobCounters counters_;
  std::unordered_set<std::string> prepared_;
  std::mutex skippedMu_;
  std::vector<SkippedItem> skipped_;
  std::vector<std::string> log_;
  std::atomic<int64_t> created_{0}, updated_{0}, moved_{0}, deleted_{0};
};

}  // namespace

std::string uniqueTrashDst(Fs& fs, const std::string& path) {
  return freeName(path, [&](const std::string& p) { return static_cast<bool>(fs.lstat(p)); });
}

Result<SyncApplyResult> syncApply(Fs* remote, const SyncParams& params, const std::vector<SyncAction>& actions,
                                  const SyncProgressSink& sink, const JobControl& ctl, const SyncStepHook& beforeStep) {
  if (!params.ConnID.empty() && !remote) return notConnected();
  const bool srcLocal = params.srcIsLocal(), dstLocal = params.dstIsLocal();
  Side src{srcLocal ? static_cast<Fs&>(localFs()) : *remote, srcLocal,
           srcLocal ? expandHome(params.SrcPath) : cleanRemotePath(params.SrcPath)};
  Side dst{dstLocal ? static_cast<Fs&>(localFs()) : *remote, dstLocal,
           dstLocal ? cleanPath(expandHome(params.DstPath)) : cleanRemotePath(params.DstPath)};

  if (srcLocal && dstLocal) OC_TRY(syncRootsConflict(src.root, dst.root));
  OC_TRY(checkDstWritable(&dst.fs, dst.root));
  // Deletions need a source that is there: a disk that went away since the compare
  // must not empty the backup.
  if (std::any_of(actions.begin(), actions.end(), [](const SyncAction& a) { return a.Action == "delete"; }))
    OC_TRY(checkSourceRoot(srcLocal, remote, src.root));
  LocalDest localDst(dst);
  ServerDest serverDst(dst);
  Dest& dest = dstLocal ? static_cast<Dest&>(localDst) : static_cast<Dest&>(serverDst);
  Run run(src, dest, params, !srcLocal && !dstLocal, ctl, beforeStep);
  return run.go(actions, sink);
}

}  // namespace oc
