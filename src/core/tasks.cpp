#include "core/tasks.h"

namespace oc {

void TaskGroup::start(std::function<void(std::stop_token)> work) {
  std::lock_guard lock(mu_);
  // Finished tasks are joined here, so the list holds only the running ones.
  tasks_.remove_if([](Task& t) { return t.done.load(); });
  Task& task = tasks_.emplace_back();
  task.thread = std::jthread([&task, work = std::move(work)](std::stop_token stop) {
    work(stop);
    task.done.store(true);
  });
}

void TaskGroup::stopAll() {
  std::list<Task> running;
  {
    std::lock_guard lock(mu_);
    running.splice(running.end(), tasks_);
  }
  for (auto& t : running) t.thread.request_stop();
  running.clear();  // joins
}

}  // namespace oc
