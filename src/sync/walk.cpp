/*
 * Walks a folder tree into a map from relative path to entry kind, size and time, either on the
 * calling thread through walkTree with a visitor or with ParallelWalk workers that share a bounded
 * queue. Both walkers skip special files and temporary copies, ask the prepared filter what to
 * record and what to enter, and mark afterwards each recorded folder that lost an entry. The rest
 * checks sync roots before a run, probes whether names ignore case, matches destination rels by a
 * normalised key, and gathers scan callbacks under a mutex.
 */
#include "sync/walk.h"

#include <cerrno>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>

#include "core/fileio.h"
#include "core/oserror.h"
#include "core/paths.h"
#include "core/text.h"
#include "fs/local_fs.h"
#include "fs/tree.h"

namespace oc {
namespace {

// An empty string counts as ASCII; DstLookup relies on ASCII names having one form only.
bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Folders get size and time 0, so two folders compare equal whatever their stat says; the
// remaining fields keep their defaults.
FileMeta metaOf(const FsStat& st) {
  if (st.isDir()) return {true, 0, 0};
  return {false, st.size, st.mtime};
}

// The folders on one branch of a link-following walk, by their resolved place,
// shared by the jobs below them.
struct Branch {
  // The resolved path of this folder.
  std::string real;
  // Shared, so sibling jobs reuse one chain and it lives as long as any job below it.
  std::shared_ptr<const Branch> up;
};

// A link to `real` leads back when it points at a folder of its own branch or at a
// folder above one.
bool leadsBack(const Branch* b, const std::string& real) {
  // The slash keeps "/x/yz" from counting as inside "/x/y". Example: the branch holds "/x/y/z" and
  // a link resolves to "/x"; "/x/y/z" starts with "/x/", so it leads back.
  std::string inside = real.back() == '/' ? real : real + "/";
  for (; b; b = b->up.get())
    if (b->real == real || b->real.compare(0, inside.size(), inside) == 0) return true;
  return false;
}

// dir is the path to list on the Fs, rel is the path below the root ("" for the root itself).
struct Job {
  std::string dir;
  std::string rel;
  std::shared_ptr<const Branch> branch;  // only when following links
};

// The parallel walk: a shared queue with room for kWalkQueueRoom folders that idle
// workers take from. A worker that finds the queue full keeps the folder on a
// stack of its own instead of waiting (nobody would take it while every worker
// waits to enqueue), and hands those back to the queue as room comes.
class ParallelWalk {
 public:
  // Only references are kept: the filter, hooks and options must outlive run().
  ParallelWalk(Fs& fs, const PreparedFilter& filter, const WalkHooks& hooks, const ViaOptions& opt)
      : fs_(fs), filter_(filter), hooks_(hooks), opt_(opt) {}

  WalkResult run(const std::string& root) {
    std::shared_ptr<const Branch> top;
    if (opt_.followLinks) {
      // When realpath fails, the root as given is the top of the branch.
      auto real = fs_.realpath(root);
      top = std::make_shared<Branch>(Branch{real ? *real : root, nullptr});
    }
    // Counts the root job before any worker starts, so no worker sees 0 and quits before the walk
    // begins.
    pending_ = 1;
    queue_.push_back({root, "", top});
    int n = std::max(1, opt_.workers);
    std::vector<std::jthread> workers;
    workers.reserve(n);
    for (int i = 0; i < n; ++i) workers.emplace_back([this] { work(); });
    // Destroying the jthreads joins them, so result_ is complete and untouched from here on.
    workers.clear();  // joins
    // Done after the join because a folder's own entry is inserted by its parent's job, which may
    // finish after the folder's job has finished.
    for (const auto& rel : holdsLeftOut_)
      if (auto it = result_.find(rel); it != result_.end()) it->second.holdsLeftOut = true;
    // Moves the result out, so each ParallelWalk runs once.
    return std::move(result_);
  }

 private:
  void work() {
    std::vector<Job> mine;
    while (true) {
      Job job;
      // The worker's own stack comes first, newest folder first, which keeps it depth-first.
      if (!mine.empty()) {
        job = std::move(mine.back());
        mine.pop_back();
        handBack(mine);
      } else {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !queue_.empty() || pending_ == 0; });
        // The wait ends with an empty queue only when pending_ is 0, which counts the jobs on
        // every worker's stack too, so none is left anywhere.
        if (queue_.empty()) return;  // nothing pending: the walk is over
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      // After a stop the remaining jobs are taken and dropped, so that the pending
      // count still reaches 0 and every worker ends.
      if (!hooks_.control.stop()) process(job, mine);
      // Called after process(), whose enqueues have already raised pending_, so the count cannot
      // reach 0 while child folders remain.
      finishOne();
    }
  }

  // Moves folders from a worker's own stack to the queue while it has room, so that
  // idle workers get them.
  void handBack(std::vector<Job>& mine) {
    if (mine.empty()) return;
    std::lock_guard lock(mu_);
    bool moved = false;
    // Moves from the back, the folders found last, until the queue reaches kWalkQueueRoom.
    while (!mine.empty() && queue_.size() < kWalkQueueRoom) {
      queue_.push_back(std::move(mine.back()));
      mine.pop_back();
      moved = true;
    }
    // All waiters are woken because several jobs may have moved.
    if (moved) cv_.notify_all();
  }

  void enqueue(Job job, std::vector<Job>& mine) {
    std::lock_guard lock(mu_);
    // Counted whether the job goes to the queue or stays on this worker's stack.
    ++pending_;
    if (queue_.size() < kWalkQueueRoom) {
      queue_.push_back(std::move(job));
      cv_.notify_one();
    } else {
      mine.push_back(std::move(job));
    }
  }

  void finishOne() {
    std::lock_guard lock(mu_);
    // The last job wakes every waiting worker so that each one sees 0 and returns.
    if (--pending_ == 0) cv_.notify_all();
  }

  // Lists one folder, decides each entry, enqueues subfolders, and merges the records under
  // resultMu_ once at the end.
  void process(const Job& job, std::vector<Job>& mine) {
    auto entries = opt_.followLinks ? fs_.list(job.dir) : fs_.listNoFollow(job.dir);
    if (!entries) {
      // The root's own failure is not reported; its content is simply missing.
      if (hooks_.onError && !job.rel.empty()) hooks_.onError(job.rel, entries.error());
      return;
    }
    std::vector<std::pair<std::string, FileMeta>> found;
    found.reserve(entries->size());
    // Set by any entry of this folder that is not recorded.
    bool leftOut = false;
    for (const auto& e : *entries) {
      // A stop still merges what this folder found so far.
      if (hooks_.control.stop()) break;
      std::string rel = job.rel.empty() ? e.name : job.rel + "/" + e.name;
      std::string path = fs_.join(job.dir, e.name);
      if (hooks_.progress) hooks_.progress(path);
      FsStat st = e.st;
      std::shared_ptr<const Branch> branch;
      if (st.isLink()) {
        leftOut = true;
        if (!opt_.followLinks) {
          if (hooks_.onLeftOut) hooks_.onLeftOut(rel, "link");
          continue;
        }
        // stat follows the link to its target.
        auto target = fs_.stat(path);
        if (!target) {  // a link to nowhere stays a link: left out
          if (hooks_.onLeftOut) hooks_.onLeftOut(rel, "link");
          continue;
        }
        leftOut = false;
        st = *target;
        if (st.isDir()) {
          auto real = fs_.realpath(path);
          if (!real || leadsBack(job.branch.get(), *real)) {
            if (hooks_.onError)
              hooks_.onError(rel, Error{"Link führt in den eigenen Ordner zurück: " + path, ErrCode::Io, 0});
            continue;
          }
          // A followed folder link continues the branch at its resolved target.
          branch = std::make_shared<Branch>(Branch{*real, job.branch});
        }
      } else if (st.isDir() && opt_.followLinks) {
        // A plain subfolder's place is its name joined to the parent's resolved place, with no
        // realpath call; run() set a top branch, so job.branch is not null here.
        branch = std::make_shared<Branch>(Branch{fs_.join(job.branch->real, e.name), job.branch});
      }
      // Also catches links whose target is neither a folder nor a regular file.
      if (!st.isDir() && !st.isRegular()) {
        leftOut = true;
        if (hooks_.onLeftOut) hooks_.onLeftOut(rel, "special");
        continue;
      }
      // Not told to onLeftOut, but the folder still counts as holding a left-out entry.
      if (st.isRegular() && isTempSiblingName(e.name)) {  // a copy's temporary, ours or a killed one's
        leftOut = true;
        continue;
      }
      // Recording and entering are decided apart: a folder can be entered without being recorded.
      auto verdict = filter_.judge(rel, e.name, st.isDir(), st.size);
      if (!verdict.record) leftOut = true;
      if (verdict.record) found.emplace_back(rel, metaOf(st));
      if (st.isDir() && verdict.enter) enqueue({std::move(path), std::move(rel), std::move(branch)}, mine);
    }
    std::lock_guard lock(resultMu_);
    for (auto& [rel, meta] : found) result_.emplace(std::move(rel), meta);
    // The root is excluded because it has no entry in the result.
    if (leftOut && !job.rel.empty()) holdsLeftOut_.push_back(job.rel);
  }

  Fs& fs_;
  const PreparedFilter& filter_;
  const WalkHooks& hooks_;
  const ViaOptions& opt_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  // Guarded by mu_.
  int64_t pending_ = 0;  // folders enqueued (in the queue or a worker's stack) and not yet done

  // Kept apart from mu_ so that merging results does not hold up the queue.
  std::mutex resultMu_;
  WalkResult result_;
  std::vector<std::string> holdsLeftOut_;
};

// The failure code joins its fields with '|'.
std::unexpected<Error> noRead(const std::string& path, const std::string& why) {
  return fail("no-read|" + path + "|" + why);
}

}  // namespace

WalkResult walkLocalTree(const std::string& root, const SyncFilter& filter, const WalkHooks& hooks, bool keepLinks) {
  std::string top = expandHome(root);
  // The root may be a link the user chose (only the links below it are left out).
  if (auto st = localFs().lstat(top); st && st->isLink())
    if (auto real = resolvedPath(top)) top = *real;
  PreparedFilter prepared(filter);
  WalkResult result;
  WalkOptions opt;
  opt.control = hooks.control;
  WalkVisitor v;
  std::vector<std::string> holdsLeftOut;
  // Marks the parent: "a/b/c.txt" marks "a/b"; a top-level entry has the root as parent and marks
  // nothing.
  auto leftOut = [&](const std::string& rel) {
    size_t slash = rel.rfind('/');
    if (slash != std::string::npos) holdsLeftOut.push_back(rel.substr(0, slash));
  };
  v.visit = [&](const WalkEntry& e) -> Result<WalkStep> {
    if (hooks.progress) hooks.progress(e.path);
    // With keepLinks the link is judged as a file and recorded with its own size and time.
    if (keepLinks && e.st.isLink()) {
      if (prepared.judge(e.rel, e.name, false, e.st.size).record)
        result.emplace(e.rel, FileMeta{false, e.st.size, e.st.mtime, true});
      else
        leftOut(e.rel);
      return WalkStep::Skip;
    }
    if (!e.st.isDir() && !e.st.isRegular()) {  // links and special files
      leftOut(e.rel);
      if (hooks.onLeftOut) hooks.onLeftOut(e.rel, e.st.isLink() ? "link" : "special");
      return WalkStep::Skip;
    }
    if (e.st.isRegular() && isTempSiblingName(e.name)) {  // a copy's temporary
      leftOut(e.rel);
      return WalkStep::Skip;
    }
    auto verdict = prepared.judge(e.rel, e.name, e.st.isDir(), e.st.size);
    if (verdict.record) result.emplace(e.rel, metaOf(e.st));
    else leftOut(e.rel);
    return verdict.enter ? WalkStep::Enter : WalkStep::Skip;
  };
  v.problem = [&](const std::string&, const std::string& rel, const Error& err) -> Status {
    if (hooks.onError && !rel.empty()) hooks.onError(rel, err);
    return {};
  };
  (void)walkTree(localFs(), top, opt, v);  // a stop ends it early; the caller knows
  // The same marking as ParallelWalk::run, done once the walk is over.
  for (const auto& rel : holdsLeftOut)
    if (auto it = result.find(rel); it != result.end()) it->second.holdsLeftOut = true;
  return result;
}

WalkResult walkTreeVia(Fs& fs, const std::string& root, const SyncFilter& filter, const WalkHooks& hooks,
                       const ViaOptions& options) {
  // Lives on this frame for the whole walk, because run() joins its workers before returning.
  PreparedFilter prepared(filter);
  ParallelWalk walk(fs, prepared, hooks, options);
  return walk.run(root);
}

Status checkReadable(bool isLocal, Fs* remote, const std::string& path, bool isDestination) {
  Fs* fs = isLocal ? static_cast<Fs*>(&localFs()) : remote;
  // A remote side without a connection has no Fs.
  if (!fs) return noRead(path, "no connection");
  std::string where = isLocal ? expandHome(path) : path;
  auto st = fs->stat(where);
  if (!st) {
    // A remote destination is created on any stat failure; a local one only when it is missing.
    if (isDestination && (!isLocal || st.error().code == ErrCode::NotFound)) {
      Status made = makeDirs(*fs, where, 0755);
      if (made) return {};
      // Locally the creation error is reported, remotely the stat error.
      return noRead(path, isLocal ? made.error().message : st.error().message);
    }
    return noRead(path, st.error().message);
  }
  if (!st->isDir()) return noRead(path, "not a directory");
  if (!isLocal) {
    // On a remote side a full listing is the readability check.
    if (auto listed = fs->list(where); !listed) return noRead(path, listed.error().message);
    return {};
  }
  // One entry read proves the folder readable without listing a huge one whole.
  if (Status readable = probeFolder(where, true); !readable) return noRead(path, readable.error().message);
  return {};
}

Status checkSourceRoot(bool isLocal, Fs* remote, const std::string& path) {
  // Any failure of checkReadable is returned as is.
  OC_TRY(checkReadable(isLocal, remote, path, false));
  bool empty = true;
  if (isLocal) {
    auto none = folderIsEmpty(expandHome(path));
    if (!none) return noRead(path, none.error().message);
    empty = *none;
  } else {
    auto listed = remote->list(path);
    if (!listed) return noRead(path, listed.error().message);
    empty = listed->empty();
  }
  // An empty root fails even though it is readable.
  if (empty) return fail("src-empty|" + path);
  return {};
}

bool namesIgnoreCase(Fs& fs, const std::string& root) {
  // Any failure to create the probe file gives false.
  std::string name = tempSiblingName("orlith-case");
  std::string path = fs.join(root, name);
  auto w = fs.openWrite(path, 0600);
  if (!w) return false;
  (void)(*w)->close();
  // The writer is released before the lookup and the removal.
  w->reset();
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // If the upper-case name is found, the file system folded the case.
  bool folds = static_cast<bool>(fs.lstat(fs.join(root, upper)));
  (void)fs.removeFile(path);
  return folds;
}

std::string DstLookup::keyOf(std::string_view rel) const { return foldCase_ ? foldCase(rel) : toNFC(rel); }

std::optional<DstLookup::Hit> DstLookup::find(const std::string& rel) {
  if (auto it = dst_.find(rel); it != dst_.end()) return Hit{&it->second, ""};
  // Without folding, an ASCII rel has no other form, so a missed exact lookup is final.
  if (!foldCase_ && isAscii(rel)) return std::nullopt;
  // The index is built once, on the first lookup that misses the exact rel.
  if (!indexed_) {
    for (const auto& [r, meta] : dst_)
      if (foldCase_ || !isAscii(r)) nfcIndex_.emplace(keyOf(r), r);
    indexed_ = true;
  }
  auto it = nfcIndex_.find(keyOf(rel));
  if (it == nfcIndex_.end()) return std::nullopt;
  // Remembered so that the compare neither deletes nor copies this destination rel again.
  claimed_.insert(it->second);
  return Hit{&dst_.at(it->second), it->second};
}

std::string DstLookup::mapNew(const std::string& rel) {
  if (!foldCase_ && isAscii(rel)) return "";
  // Tries the parent folders from the deepest up; slash > 0 stops before a leading slash.
  for (size_t slash = rel.rfind('/'); slash != std::string::npos && slash > 0; slash = rel.rfind('/', slash - 1)) {
    auto hit = find(rel.substr(0, slash));
    if (!hit) continue;
    return hit->dstRel.empty() ? "" : hit->dstRel + rel.substr(slash);
  }
  return "";
}

WalkHooks ScanReporter::hooks(bool source) {
  WalkHooks h;
  h.progress = [this](const std::string& path) {
    // Relaxed is enough for a plain count; n starts at 1, so events come at 1500, 3000 and so on.
    int64_t n = count_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n % kEvery == 0 && emit_) emit_(n, path);
  };
  if (source)
    h.onLeftOut = [this](const std::string& rel, const char* kind) {
      std::lock_guard lock(mu_);
      // At most kMaxErrors items; later ones are dropped.
      if (errors_.size() < kMaxErrors) errors_.push_back({rel, "skip", std::string("sync.skip.") + kind});
    };
  h.onError = [this, source](const std::string& rel, const Error& err) {
    std::lock_guard lock(mu_);
    // Unread source folders are kept even after errors_ is full.
    if (source) unreadSource_.push_back(rel);
    if (errors_.size() < kMaxErrors) errors_.push_back({rel, "read", err.message});
  };
  return h;
}

std::vector<std::string> ScanReporter::unreadSource() {
  std::lock_guard lock(mu_);
  // A copy, taken under the lock.
  return unreadSource_;
}

std::vector<SkippedItem> ScanReporter::takeErrors() {
  std::lock_guard lock(mu_);
  // Hands the collected list to the caller.
  return std::move(errors_);
}

}  // namespace oc
