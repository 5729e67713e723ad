// The copy engine: one job at a time copies the selected files and folders from
// one side to the other (local to local, upload, download), reports progress every
// 300 ms through a sink (the page's "copy:progress"), can be paused and cancelled
// between and within files, and ends with a one-line German summary. Written once
// against Fs: it takes the two sides and knows nothing of connections or the page.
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
#include "transfer/enumerate.h"

namespace oc {

// The request, as the page sends it.
struct CopyJob {
  std::string SrcConnID;  // ignored when SrcLocal
  std::string DstConnID;  // ignored when DstLocal
  std::vector<std::string> Items;
  std::string DestDir;
  bool SrcLocal = false;
  bool DstLocal = false;
  std::string Mode;  // "merge" keeps existing files; anything else replaces them

  static constexpr const char* tsName = "CopyJob";
  static constexpr auto fields = std::make_tuple(
      field("srcConnID", &CopyJob::SrcConnID), field("dstConnID", &CopyJob::DstConnID), field("items", &CopyJob::Items),
      field("destDir", &CopyJob::DestDir), field("srcLocal", &CopyJob::SrcLocal), field("dstLocal", &CopyJob::DstLocal),
      field("mode", &CopyJob::Mode));
};

// The payload of "copy:progress".
struct CopyProgressEvent {
  int64_t Done = 0;   // files finished: copied, failed or skipped
  int64_t Total = 0;  // files in the job
  std::string Name;   // path of the current file below the target folder
  int64_t FileBytesDone = 0;
  int64_t FileBytesTotal = 0;
  int64_t BytesDone = 0;
  int64_t BytesTotal = 0;
  double Mbps = 0;   // smoothed MiB per second
  double Eta = -1;   // seconds left, -1 when unknown
  bool Stalled = false;
  bool Paused = false;

  static constexpr const char* tsName = "CopyProgress";
  static constexpr auto fields = std::make_tuple(
      field("done", &CopyProgressEvent::Done), field("total", &CopyProgressEvent::Total),
      field("name", &CopyProgressEvent::Name), field("fileBytesDone", &CopyProgressEvent::FileBytesDone),
      field("fileBytesTotal", &CopyProgressEvent::FileBytesTotal), field("bytesDone", &CopyProgressEvent::BytesDone),
      field("bytesTotal", &CopyProgressEvent::BytesTotal), field("mbps", &CopyProgressEvent::Mbps),
      field("eta", &CopyProgressEvent::Eta), field("stalled", &CopyProgressEvent::Stalled),
      field("paused", &CopyProgressEvent::Paused));
};

inline constexpr const char* kCopyAlreadyRunning = "Es läuft bereits ein Kopiervorgang";
inline constexpr const char* kServerToServer = "Server→Server wird nicht unterstützt";

using CopyProgressSink = std::function<void(const CopyProgressEvent&)>;

// What a job did, for the summary and for callers that need the last error.
struct CopyOutcome {
  int64_t copied = 0, skipped = 0, failed = 0;
  Error lastError;
  bool cancelled = false;
};

// Every item's steps, in order, before any byte moves.
Enumeration enumerateItems(Fs& src, bool srcLocal, const std::vector<std::string>& items, const JobControl& ctl);

// The job loop over the enumerated steps: creates folders, copies files and makes
// links again under `destDir` on `dst`. `merge` keeps existing files. Progress goes
// to `sink` (if any) every 300 ms and once at the end.
CopyOutcome runCopy(const Enumeration& en, Fs& src, bool srcLocal, Fs& dst, bool dstLocal, const std::string& destDir,
                    bool merge, const JobControl& ctl, const CopyProgressSink& sink);

// What a copy works on once its checks passed: the items and the target folder,
// cleaned for their side.
struct CopyTargets {
  std::vector<std::string> items;
  std::string destDir;
};

// The checks of CopyItems that follow "another copy running" (asked of the job
// table by the caller), in their order: a side not connected (null), server to
// server, the copy guard, the write test.
Result<CopyTargets> checkCopy(Fs* src, Fs* dst, const CopyJob& job);

// The job behind CopyItems once its checks passed: enumerates, copies and answers
// the summary. Stops and pauses through `ctl`.
std::string copyItems(Fs& src, Fs& dst, const CopyJob& job, const CopyTargets& targets, const JobControl& ctl,
                      const CopyProgressSink& sink);
// "" when every item may be copied into `destDir` (both local), else the first
// conflict's code.
std::string copyPreflight(const std::vector<std::string>& items, const std::string& destDir);

// Anything at `path` (links followed).
bool dstExists(Fs& fs, const std::string& path);

// The short wording of a copy failure for the summary.
std::string cleanCopyErr(const Error& e);

// "3 kopiert, 1 übersprungen, 2 Fehler: <last error>", led by "abgebrochen — ".
std::string copySummary(int64_t copied, int64_t skipped, int64_t failed, const std::string& lastError, bool cancelled);
std::string copySummary(const CopyOutcome& o);

}  // namespace oc
