#include "core/job.h"

namespace oc {

bool JobControl::stop() const {
  while (paused()) {
    if (cancelled()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  return cancelled();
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
    smoothed_ = smoothed_ == 0 ? instant : 0.6 * smoothed_ + 0.4 * instant;
  }
  if (bytesDone != lastBytes_ || paused) lastChange_ = t;
  lastBytes_ = bytesDone;
  lastReport_ = t;

  Reading r;
  r.mbps = smoothed_;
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
  report_();
}

}  // namespace oc
