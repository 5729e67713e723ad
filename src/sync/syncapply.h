// One-way sync, second half: carry out a plan of sync compare. Moves are renames
// on the destination; copies go through the copy engine's transfer primitives (a
// temporary sibling that takes the target's place only when complete, the source's
// time set after), so a stop or a failure leaves the old destination file as it
// was. Deletions remove only what the plan names, never follow a link, and remove
// a folder only once it is empty: what stays is reported, not destroyed. Every
// failed step is reported and the run goes on; a stop ends it between chunks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "bridge/codec.h"
#include "core/error.h"
#include "core/job.h"
#include "fs/fs.h"
#include "sync/synccompare.h"

namespace oc {

struct SyncApplyResult {
  std::string Summary;  // "2 neu, 1 aktualisiert, 0 verschoben, 3 gelöscht[, 1 Fehler]", led by "abgebrochen — "
  std::vector<SkippedItem> Skipped;
  bool Cancelled = false;  // the run was stopped; the page shows it as stopped, not done
  std::string Log;         // the run's log file (runlog.h), "" when none was written
  // One line per step done ("new a.txt", "move a -> b", "trash x -> .OrlithTrash/x"), for the log.
  std::vector<std::string> LogLines;

  static constexpr const char* tsName = "SyncApplyResult";
  static constexpr auto fields =
      std::make_tuple(field("summary", &SyncApplyResult::Summary), field("skipped", &SyncApplyResult::Skipped),
                      field("cancelled", &SyncApplyResult::Cancelled), field("log", &SyncApplyResult::Log));
};

// The payload of "sync:progress".
struct SyncProgressEvent {
  int64_t Done = 0;   // actions finished, failed ones included
  int64_t Total = 0;  // actions to run
  std::string Name;   // rel of the current file
  int64_t FileBytesDone = 0;
  int64_t FileBytesTotal = 0;
  int64_t BytesDone = 0;
  int64_t BytesTotal = 0;
  double Mbps = 0;
  double Eta = -1;
  bool Stalled = false;

  static constexpr const char* tsName = "SyncProgress";
  static constexpr auto fields = std::make_tuple(
      field("done", &SyncProgressEvent::Done), field("total", &SyncProgressEvent::Total),
      field("name", &SyncProgressEvent::Name), field("fileBytesDone", &SyncProgressEvent::FileBytesDone),
      field("fileBytesTotal", &SyncProgressEvent::FileBytesTotal), field("bytesDone", &SyncProgressEvent::BytesDone),
      field("bytesTotal", &SyncProgressEvent::BytesTotal), field("mbps", &SyncProgressEvent::Mbps),
      field("eta", &SyncProgressEvent::Eta), field("stalled", &SyncProgressEvent::Stalled));
};

inline constexpr const char* kSyncAlreadyRunning = "Es läuft bereits ein Sync";
inline constexpr const char* kSyncServerToServer = "Server→Server nicht unterstützt";
inline constexpr std::string_view kSyncTrashFolder = ".OrlithTrash";

using SyncProgressSink = std::function<void(const SyncProgressEvent&)>;
// Called right before each step of a run starts (tests change the tree there).
using SyncStepHook = std::function<void(const SyncAction&)>;

// Runs `actions` from the source side to the destination side. `remote` is the
// connection's side (null for local to local or when it is gone). Fails only
// before the first step (no connection, the roots inside each other, a
// destination that takes no file); "one run at a time" is the caller's, asked of
// its job table. A stop through `ctl` ends the run between chunks. Progress goes
// to `sink` every 300 ms and once at the end.
Result<SyncApplyResult> syncApply(Fs* remote, const SyncParams& params, const std::vector<SyncAction>& actions,
                                  const SyncProgressSink& sink, const JobControl& ctl = {},
                                  const SyncStepHook& beforeStep = {});

// A free place for `path` in the trash: the path itself, or "name 2.ext",
// "name 3.ext", ... beside it.
std::string uniqueTrashDst(Fs& fs, const std::string& path);

}  // namespace oc
