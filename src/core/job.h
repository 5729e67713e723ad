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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"

namespace oc {

// The text of the cancellation error; the page and the sync run know it by this text.
inline constexpr const char* kCancelledText = "Sync abgebrochen";

inline Error cancelledError() { return Error{kCancelledText, ErrCode::Cancelled, 0}; }
inline bool isCancelled(const Error& e) { return e.code == ErrCode::Cancelled; }

// A view of one job's flags: its own cancel and pause flags (a JobTable entry's)
// and, for work that ends itself early (a limit reached), a halt flag of the
// work's own that ends it like a cancel. Missing flags never stop or hold the work.
struct JobControl {
  const std::atomic<int32_t>* cancel = nullptr;
  const std::atomic<int32_t>* pause = nullptr;
  const std::atomic<int32_t>* halt = nullptr;

  bool cancelled() const {
    return (cancel && cancel->load(std::memory_order_relaxed) != 0) ||
           (halt && halt->load(std::memory_order_relaxed) != 0);
  }
  bool paused() const { return pause && pause->load(std::memory_order_relaxed) != 0; }
  // True when the work must end. While paused it waits in 120 ms steps and still
  // answers a cancel within one step.
  bool stop() const;
};

// The kinds of long work the table knows; each has its name on the wire.
enum class JobKind { Copy, Sync, SyncCompare, FolderCompare, Extract, DirSize };
std::string_view jobKindName(JobKind kind);

// One running job as the table tells it.
struct JobInfo {
  int64_t id = 0;
  JobKind kind = JobKind::Copy;
  std::string subject;  // what it works on: the archive, the folder pair, ...
};

// The running jobs, each with its own stop and pause flags, reached by id or by
// kind. A job is in the table from start() until its handle is gone, so a stop
// reaches exactly the work that runs and nothing that starts later.
class JobTable {
  struct Flags {
    std::atomic<int32_t> cancel{0};
    std::atomic<int32_t> pause{0};
  };

 public:
  // Told after a job entered the table and after it left it; never under the
  // table's lock, and on the thread that starts or ends the job.
  struct Observer {
    std::function<void(const JobInfo&)> started;
    std::function<void(int64_t id)> ended;
  };

  explicit JobTable(Observer observer = {}) : observer_(std::move(observer)) {}
  JobTable(const JobTable&) = delete;
  JobTable& operator=(const JobTable&) = delete;

  // A job's place in the table while its work runs; leaving the scope ends it.
  class Handle {
   public:
    Handle(Handle&& other) noexcept
        : table_(std::exchange(other.table_, nullptr)), id_(other.id_), flags_(std::move(other.flags_)) {}
    Handle& operator=(Handle&&) = delete;
    ~Handle();

    int64_t id() const { return id_; }
    JobControl control() const { return JobControl{&flags_->cancel, &flags_->pause}; }

   private:
    friend class JobTable;
    Handle(JobTable* table, int64_t id, std::shared_ptr<Flags> flags)
        : table_(table), id_(id), flags_(std::move(flags)) {}
    JobTable* table_;
    int64_t id_;
    std::shared_ptr<Flags> flags_;
  };

  Handle start(JobKind kind, std::string subject);
  // As start(), but none while a job of `kind` runs (one copy, one sync at a time).
  // The look and the start are one step: two calls racing here cannot both start.
  std::optional<Handle> startAlone(JobKind kind, std::string subject);

  // An id that is not (or no longer) running is no error: nothing happens.
  void stop(int64_t id);
  void pause(int64_t id, bool on);
  void stopKind(JobKind kind);
  void pauseKind(JobKind kind, bool on);
  bool running(JobKind kind) const;

 private:
  struct Entry {
    JobInfo info;
    std::shared_ptr<Flags> flags;
  };
  Handle enter(JobKind kind, std::string subject);  // under mu_
  void leave(int64_t id);
  template <class F>
  void each(JobKind kind, F f);

  Observer observer_;
  mutable std::mutex mu_;
  int64_t nextId_ = 1;
  std::map<int64_t, Entry> jobs_;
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
