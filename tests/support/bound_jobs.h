// The bound methods over an App of their own, watching the job events: which jobs
// started (with a hook that runs before each job's work begins) and which ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "api/bindings.h"
#include "core/json.h"

namespace oc::testing {

struct SeenJob {
  int64_t id = 0;
  std::string kind, subject;
};

class BoundJobs {
 public:
  // Runs on the thread that starts the job, after it entered the table and before
  // its work begins, so it may pause or stop the job deterministically. Set it
  // before the first call.
  std::function<void(const SeenJob&)> onStart;

  BoundJobs() {
    registerAllBindings(registry_, app_);
    events_.attach([this](const std::string& m) { seen(m); });
  }

  App& app() { return app_; }
  CallOutcome call(const std::string& method, Json args) { return registry_.call(method, args); }
  std::future<CallOutcome> callAsync(const std::string& method, Json args) {
    return std::async(std::launch::async, [this, method, args] { return registry_.call(method, args); });
  }

  // The jobs started so far, once there are at least `n` (or after 10 s).
  std::vector<SeenJob> started(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return started_.size() >= n; });
    return started_;
  }
  bool ended(int64_t id) {
    std::lock_guard lock(mu_);
    return ended_.count(id) > 0;
  }

 private:
  void seen(const std::string& message) {
    auto m = parseJson(message);
    if (!m) return;
    const std::string event = m->value("event", "");
    if (event == "job:start") {
      const Json& a = (*m)["args"][0];
      SeenJob job{a["id"].get<int64_t>(), a["kind"].get<std::string>(), a["subject"].get<std::string>()};
      {
        std::lock_guard lock(mu_);
        started_.push_back(job);
      }
      cv_.notify_all();
      if (onStart) onStart(job);
    } else if (event == "job:end") {
      std::lock_guard lock(mu_);
      ended_.insert((*m)["args"][0].get<int64_t>());
    }
  }

  EventHub events_;
  App app_{events_};
  Registry registry_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<SeenJob> started_;
  std::set<int64_t> ended_;
};

}  // namespace oc::testing
