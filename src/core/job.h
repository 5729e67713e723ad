// The contract every long operation keeps (copy, sync, compare, folder size,
// thumbnails, extraction): a control with a cancel and a pause flag checked between
// items and chunks, counters of files and bytes that other threads may read, and a
// reporter that hands a snapshot to the page on a timer (never per file). A stop
// ends the work with the one cancellation error, told apart from real failures by
// its code; what was done before it stays done.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/error.h"

namespace oc {

// The text of the cancellation error; the page and the sync run know it by this text.
inline constexpr const char* kCancelledText = "Sync abgebrochen";

inline Error cancelledError() { return Error{kCancelledText, ErrCode::Cancelled, 0}; }
inline bool isCancelled(const Error& e) { return e.code == ErrCode::Cancelled; }

// A view of the process-wide flags of one kind of work (copyCancelled and
// copyPaused, dirSizeCancelled, ...). Missing flags never stop or hold the work.
struct JobControl {
  const std::atomic<int32_t>* cancel = nullptr;
  const std::atomic<int32_t>* pause = nullptr;

  bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed) != 0; }
  bool paused() const { return pause && pause->load(std::memory_order_relaxed) != 0; }
  // True when the work must end. While paused it waits in 120 ms steps and still
  // answers a cancel within one step.
  bool stop() const;
};

// Files and bytes of one job, written by the worker and read by the reporter.
struct JobCounters {
  std::atomic<int64_t> filesDone{0};
  std::atomic<int64_t> bytesDone{0};
  std::atomic<int64_t> fileBytesDone{0};  // of the current file
  int64_t totalFiles = 0;
  int64_t totalBytes = 0;

  // The current file is replaced as a whole; its bytes start again at 0.
  void startFile(std::string name, int64_t size);
  void addBytes(int64_t n) {
    fileBytesDone += n;
    bytesDone += n;
  }
  struct Current {
    std::string name;
    int64_t size = 0;
  };
  Current current() const;

 private:
  mutable std::mutex mu_;
  Current cur_;
};

using SteadyTime = std::chrono::steady_clock::time_point;

// The rate arithmetic of one job, fed with the bytes done at each report.
class ProgressMeter {
 public:
  struct Reading {
    double mbps = 0;   // smoothed MiB per second
    double eta = -1;   // seconds left, -1 when unknown
    bool stalled = false;
  };

  explicit ProgressMeter(SteadyTime start) : lastReport_(start), lastChange_(start) {}

  // The reading at time `t`. While paused the job is waiting for the user, not
  // stuck, so a pause also resets the stall clock.
  Reading sample(SteadyTime t, int64_t bytesDone, int64_t bytesTotal, bool paused);

  static constexpr std::chrono::seconds kStallAfter{20};

 private:
  SteadyTime lastReport_, lastChange_;
  int64_t lastBytes_ = 0;
  double smoothed_ = 0;
};

// Fills the fields every transfer progress event shares (files, bytes, the current
// file, rate, time left, stalled) from a job's counters and its meter.
template <class Event>
void fillTransferProgress(Event& ev, const JobCounters& c, ProgressMeter& meter, bool paused) {
  ev.Done = c.filesDone.load();
  ev.Total = c.totalFiles;
  auto cur = c.current();
  ev.Name = cur.name;
  ev.FileBytesTotal = cur.size;
  ev.FileBytesDone = c.fileBytesDone.load();
  ev.BytesDone = c.bytesDone.load();
  ev.BytesTotal = c.totalBytes;
  auto r = meter.sample(std::chrono::steady_clock::now(), ev.BytesDone, ev.BytesTotal, paused);
  ev.Mbps = r.mbps;
  ev.Eta = r.eta;
  ev.Stalled = r.stalled;
}

// Calls `report` every `period` on a thread of its own, and once more from
// finish(), which returns after that last report.
class PeriodicReporter {
 public:
  PeriodicReporter(std::chrono::milliseconds period, std::function<void()> report);
  ~PeriodicReporter() { finish(); }
  PeriodicReporter(const PeriodicReporter&) = delete;
  PeriodicReporter& operator=(const PeriodicReporter&) = delete;

  void finish();

 private:
  std::function<void()> report_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace oc
