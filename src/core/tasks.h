// Threads that a long-lived object owns: each task gets a stop token, and at the
// end every task still running is asked to stop and joined.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace oc {

class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup() { stopAll(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Runs `work` on a thread of its own.
  void start(std::function<void(std::stop_token)> work);
  // Asks every running task to stop through its token and joins it.
  void stopAll();

 private:
  struct Task {
    std::atomic<bool> done{false};
    std::jthread thread;
  };
  std::mutex mu_;
  std::list<Task> tasks_;
};

}  // namespace oc
