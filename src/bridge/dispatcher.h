// Turns incoming protocol messages into method calls. Each call runs on a worker
// thread of its own, so a call that waits (a copy, an editor) never delays others.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "bridge/registry.h"

namespace oc {

class Dispatcher {
 public:
  using Reply = std::function<void(std::string message)>;

  explicit Dispatcher(const Registry& registry) : registry_(registry) {}
  ~Dispatcher() { waitIdle(); }

  // Handles one message {"id":..,"method":..,"args":[..]}; `reply` receives the
  // answer exactly once, from the worker thread. A message that cannot be read is
  // answered at once with an error (and id null when none could be read).
  void handle(std::string message, Reply reply);

  // Blocks until every started call has answered.
  void waitIdle();

 private:
  const Registry& registry_;
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;
};

// The answer texts of the protocol.
std::string answerResult(const Json& id, const std::string& resultJson);
// `code` (the error's code name) is added as "code" when not empty.
std::string answerError(const Json& id, const std::string& errorText, const std::string& code = "");

}  // namespace oc
