// Progress of a long transfer as the page sees it: a smoothed rate, the time left
// and a stall flag, reported on a timer (never per file or per chunk).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace oc {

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
