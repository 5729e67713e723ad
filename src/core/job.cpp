/*
 * Keeps the running jobs in one map behind a mutex, and calls the observer only after the lock is
 * released, so an observer may call back into the table. Each job's cancel and pause flags sit in
 * a block shared by the table entry and the Handle, so stop and pause reach the worker through its
 * JobControl without the lock. The reporter's timer thread reads the counters and feeds the rate
 * meter while the worker writes them.
 */
#include "core/job.h"

namespace oc {

bool JobControl::stop() const {
  // When not paused it returns at once with the cancel state.
  while (paused()) {
    if (cancelled()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  return cancelled();
}

std::string_view jobKindName(JobKind kind) {
  switch (kind) {
    case JobKind::Copy: return "copy";
    case JobKind::Sync: return "sync";
    case JobKind::SyncCompare: return "syncCompare";
    case JobKind::FolderCompare: return "folderCompare";
    case JobKind::Extract: return "extract";
    case JobKind::DirSize: return "dirSize";
  }
  return "";
}

JobTable::Handle::~Handle() {
  if (table_) table_->leave(id_);
}

JobTable::Handle JobTable::enter(JobKind kind, std::string subject) {
  // Ids start at 1 and only grow, so a stale id never reaches a later job.
  const int64_t id = nextId_++;
  auto flags = std::make_shared<Flags>();
  jobs_.emplace(id, Entry{JobInfo{id, kind, std::move(subject)}, flags});
  return Handle(this, id, std::move(flags));
}

JobTable::Handle JobTable::start(JobKind kind, std::string subject) {
  std::unique_lock lock(mu_);
  Handle h = enter(kind, std::move(subject));
  // Copied under the lock: once the lock is released the job may leave and its entry go.
  JobInfo info = jobs_.at(h.id()).info;
  lock.unlock();
  if (observer_.started) observer_.started(info);
  return h;
}

std::optional<JobTable::Handle> JobTable::startAlone(JobKind kind, std::string subject) {
  std::unique_lock lock(mu_);
  for (const auto& [id, e] : jobs_)
    if (e.info.kind == kind) return std::nullopt;
  Handle h = enter(kind, std::move(subject));
  JobInfo info = jobs_.at(h.id()).info;
  lock.unlock();
  if (observer_.started) observer_.started(info);
  return h;
}

void JobTable::leave(int64_t id) {
  {
    std::lock_guard lock(mu_);
    // The Handle still owns the flags, so erasing the entry frees nothing its JobControl points
    // to.
    jobs_.erase(id);
  }
  if (observer_.ended) observer_.ended(id);
}

void JobTable::stop(int64_t id) {
  std::lock_guard lock(mu_);
  if (auto it = jobs_.find(id); it != jobs_.end()) it->second.flags->cancel.store(1);
}

void JobTable::pause(int64_t id, bool on) {
  std::lock_guard lock(mu_);
  if (auto it = jobs_.find(id); it != jobs_.end()) it->second.flags->pause.store(on ? 1 : 0);
}

template <class F>
void JobTable::each(JobKind kind, F f) {
  std::lock_guard lock(mu_);
  for (auto& [id, e] : jobs_)
    if (e.info.kind == kind) f(*e.flags);
}

void JobTable::stopKind(JobKind kind) {
  each(kind, [](Flags& f) { f.cancel.store(1); });
}

void JobTable::pauseKind(JobKind kind, bool on) {
  each(kind, [on](Flags& f) { f.pause.store(on ? 1 : 0); });
}

bool JobTable::running(JobKind kind) const {
  std::lock_guard lock(mu_);
  for (const auto& [id, e] : jobs_)
    if (e.info.kind == kind) return true;
  return false;
}

void JobCounters::startFile(std::string name, int64_t size) {
  std::lock_guard lock(mu_);
  cur_ = {std::move(name), size};
  fileBytesDone = 0;
}

JobCounters::Current JobCounters::current() const {
  std::lock_guard lock(mu_);
  return cur_;
}

ProgressMeter::Reading ProgressMeter::sample(SteadyTime t, int64_t bytesDone, int64_t bytesTotal, bool paused) {
  constexpr double kMiB = 1048576.0;
  double d = std::chrono::duration<double>(t - lastReport_).count();
  if (d > 0) {
    double instant = static_cast<double>(bytesDone - lastBytes_) / kMiB / d;
    // 10 MiB over 2 s gives 5 MiB/s; after an earlier 10 the reading becomes 0.6 * 10 + 0.4 * 5 =
    // 8. The first nonzero rate is taken as it is.
    smoothed_ = smoothed_ == 0 ? instant : 0.6 * smoothed_ + 0.4 * instant;
  }
  if (bytesDone != lastBytes_ || paused) lastChange_ = t;
  lastBytes_ = bytesDone;
  lastReport_ = t;

  Reading r;
  r.mbps = smoothed_;
  // 40 MiB left at 8 MiB/s gives 5 s; a finished job or a zero rate keeps -1.
  if (smoothed_ > 0 && bytesDone < bytesTotal) r.eta = static_cast<double>(bytesTotal - bytesDone) / kMiB / smoothed_;
  r.stalled = !paused && bytesDone < bytesTotal && t - lastChange_ > kStallAfter;
  return r;
}

PeriodicReporter::PeriodicReporter(std::chrono::milliseconds period, std::function<void()> report)
    : report_(std::move(report)) {
  thread_ = std::thread([this, period] {
    std::unique_lock lock(mu_);
    for (;;) {
      if (cv_.wait_for(lock, period, [this] { return stopping_; })) return;
      // The lock is dropped around report_ so finish() can set stopping_ while a report runs.
      lock.unlock();
      report_();
      lock.lock();
    }
  });
}

void PeriodicReporter::finish() {
  {
    std::lock_guard lock(mu_);
    if (finished_) return;
    finished_ = true;
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
  // This runs after the join, so the last report never overlaps a timed one; it runs on the
  // caller's thread.
  report_();
}

}  // namespace oc
