#include "bridge/events.h"

namespace oc {

int EventHub::attach(Listener listener) {
  std::lock_guard lock(mu_);
  int id = nextId_++;
  listeners_[id] = std::move(listener);
  return id;
}

void EventHub::detach(int id) {
  std::lock_guard lock(mu_);
  listeners_.erase(id);
}

void EventHub::deliver(const std::string& message) {
  // Holding the lock while handing over is what keeps the order across threads.
  std::lock_guard lock(mu_);
  for (auto& [id, listener] : listeners_) listener(message);
}

}  // namespace oc
