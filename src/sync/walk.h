// The tree walkers of sync and folder compare: every entry below a root, with its
// kind, size and time, after the filters (filters.h). Two walkers give the same
// result: walkLocalTree walks the local disk on the calling thread; walkTreeVia
// walks any side through the Fs interface with eight parallel workers (a server's
// round trips overlap that way). Also here: the root check of a sync
// (checkReadable), the destination lookup across Unicode normalisation forms
// (DstLookup) and the scan callbacks of a sync compare (ScanReporter).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bridge/codec.h"
#include "core/error.h"
#include "core/job.h"
#include "fs/fs.h"
#include "sync/filters.h"

namespace oc {

// One walked entry. Folders have size 0 and time 0; times are whole Unix seconds.
struct FileMeta {
  bool isDir = false;
  int64_t size = 0;
  int64_t mtime = 0;
  bool isLink = false;  // a link kept as itself (walkLocalTree with keepLinks); size and time are the link's
  // A folder that holds entries the walk left out (filtered, links, special files):
  // a mirror cannot empty it, so it is never planned for deletion.
  bool holdsLeftOut = false;
};

// rel ("a/b.txt", below the root, never the root itself) to its entry.
using WalkResult = std::unordered_map<std::string, FileMeta>;

// How a walk reports and stops. Both callbacks may be empty; walkTreeVia calls
// them from several workers at once.
struct WalkHooks {
  // Every entry reached (its full path), before any filter.
  std::function<void(const std::string& path)> progress;
  // A folder below the root that could not be read (the root itself is not told).
  std::function<void(const std::string& rel, const Error& error)> onError;
  // An entry left out for its kind, not by a filter: "link" (a link not followed,
  // or one that leads nowhere) or "special" (a pipe, socket or device).
  std::function<void(const std::string& rel, const char* kind)> onLeftOut;
  // Checked before every entry; a stop returns what was found so far, which the
  // caller (knowing it stopped) throws away.
  JobControl control;
};

// The local tree below `root` ("~" expanded), depth-first in name order. Links are
// never followed: an entry that is a link is left out (or, with keepLinks,
// recorded as a link and not entered), and so is every other special file. A
// folder that cannot be read is recorded (it was reached) and told to onError.
WalkResult walkLocalTree(const std::string& root, const SyncFilter& filter, const WalkHooks& hooks,
                         bool keepLinks = false);

inline constexpr int kWalkWorkers = 8;
inline constexpr size_t kWalkQueueRoom = 1024;

struct ViaOptions {
  // A link is replaced by its target (a link to a folder is walked like a folder),
  // except a link that leads back into its own branch, which would never end. When
  // false, links are left out like special files: a mirror's destination is walked
  // so, so that nothing reached through a link can be planned for deletion.
  bool followLinks = true;
  int workers = kWalkWorkers;  // below 1 counts as 1
};

// The tree below `root` on `fs`, listed by parallel workers. A folder that cannot
// be read is told to onError (unless it is the root) and its content is missing.
WalkResult walkTreeVia(Fs& fs, const std::string& root, const SyncFilter& filter, const WalkHooks& hooks,
                       const ViaOptions& options = {});

// Whether a sync root can be read. A missing destination root is created with its
// parents (0755). Failures are the code "no-read|<path>|<reason>" the page names
// the path from. `remote` is the server side (null with no connection) when
// `isLocal` is false.
Status checkReadable(bool isLocal, Fs* remote, const std::string& path, bool isDestination);

// The source root of a run that deletes: readable (as checkReadable) and not empty.
// An empty root fails with the code "src-empty|<path>": a disk that is not mounted
// leaves an empty folder, and a mirror of it would empty the destination.
Status checkSourceRoot(bool isLocal, Fs* remote, const std::string& path);

// Whether names on `fs` below `root` ignore case (FAT, exFAT, SMB, most disks of
// other systems): a new file is looked up in another case, then removed.
bool namesIgnoreCase(Fs& fs, const std::string& root);

// The destination side of a sync compare: finds a source rel on the destination
// also when the destination stores the name in another normalisation form (a
// decomposed "é" from another system), and remembers the rels it matched that way
// so that they are neither deleted nor copied a second time.
class DstLookup {
 public:
  // With `foldCase` (a destination whose names ignore case) names also match in
  // another case.
  explicit DstLookup(const WalkResult& dst, bool foldCase = false) : dst_(dst), foldCase_(foldCase) {}

  struct Hit {
    const FileMeta* meta;
    std::string dstRel;  // "" when the destination rel is the source rel itself
  };
  std::optional<Hit> find(const std::string& rel);
  // Where a new source entry goes on the destination: "" for `rel` itself, else the
  // path through a folder that exists there in another form.
  std::string mapNew(const std::string& rel);
  bool claimed(const std::string& dstRel) const { return claimed_.count(dstRel) != 0; }

 private:
  std::string keyOf(std::string_view rel) const;

  const WalkResult& dst_;
  const bool foldCase_;
  bool indexed_ = false;
  // NFC (or folded) form -> destination rel; without folding non-ASCII rels only.
  std::unordered_map<std::string, std::string> nfcIndex_;
  std::unordered_set<std::string> claimed_;
};

// An entry a sync could not handle: a folder it could not read ("read"), a source
// entry it does not copy ("skip", with the reason "sync.skip.link" or
// "sync.skip.special" the page words), or a step of the run that failed ("new",
// "update", "move", "mkdir", "delete").
struct SkippedItem {
  std::string Rel;
  std::string Action;
  std::string Reason;

  static constexpr const char* tsName = "SkippedItem";
  static constexpr auto fields = std::make_tuple(field("rel", &SkippedItem::Rel), field("action", &SkippedItem::Action),
                                                 field("reason", &SkippedItem::Reason));
};

// The scan callbacks of one sync compare, shared by its two walks: a count of
// entries with an event every `every` entries, and the unreadable folders (at most
// `maxErrors`). Safe to call from several workers.
class ScanReporter {
 public:
  static constexpr int64_t kEvery = 1500;
  static constexpr size_t kMaxErrors = 5000;

  // `emit(count, path)` sends "sync:scanning".
  explicit ScanReporter(std::function<void(int64_t count, const std::string& path)> emit) : emit_(std::move(emit)) {}

  // Hooks for one walk, bound to this reporter (which must outlive the walk). The
  // folders a source walk could not read are kept apart as well (unreadSource).
  WalkHooks hooks(bool source = false);
  std::vector<SkippedItem> takeErrors();
  std::vector<std::string> unreadSource();

 private:
  std::function<void(int64_t, const std::string&)> emit_;
  std::atomic<int64_t> count_{0};
  std::mutex mu_;
  std::vector<SkippedItem> errors_;
  std::vector<std::string> unreadSource_;
};

}  // namespace oc
