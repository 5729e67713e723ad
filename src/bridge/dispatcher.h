// Turns incoming protocol messages into method calls. Calls run on a pool of worker
// threads that grows with demand up to a bound, so a call that waits (a copy, an
// editor, a chooser) never delays others while the pool has room; past the bound
// calls wait in a queue, and past the queue's bound they are answered with an error.
// Reading a message (JSON parsing) happens on the worker too, never on the thread
// of the transport that handed it in.
//
// This is the one place that knows how many calls are still running: the front ends
// ask it before they end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/registry.h"

namespace oc {

struct DispatcherLimits {
  // Threads that run calls at the same time. Well above what the page runs at
  // once (one copy, one sync, a few listings, thumbnails, an editor per file).
  int maxWorkers = 64;
  // Calls waiting for a worker, and their text together.
  size_t maxQueued = 1024;
  size_t maxQueuedBytes = 256u << 20;
  // One message: room for the lines of the largest text file the editor and the
  // diff load (8 MiB), escaped.
  size_t maxMessageBytes = 64u << 20;
  // A worker with nothing to do this long ends; the next call starts a new one.
  std::chrono::milliseconds idleWorker{10'000};
};

class Dispatcher {
 public:
  using Reply = std::function<void(std::string message)>;
  // Starts `work` on a new thread; throws (std::system_error) when it cannot.
  using ThreadStarter = std::function<void(std::function<void()> work)>;

  explicit Dispatcher(const Registry& registry, DispatcherLimits limits = {}, ThreadStarter startThread = {});
  // Waits for every accepted call to answer, then for the workers to end.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Handles one message {"id":..,"method":..,"args":[..]}; `reply` receives the
  // answer exactly once, from a worker thread, or at once from this thread when
  // the message is too large or the call cannot be taken on. A message that cannot
  // be read is answered with an error (and id null when none could be read).
  void handle(std::string message, Reply reply);

  // Calls accepted and not answered yet (waiting or running).
  size_t pending() const;
  // Blocks until every accepted call has answered; false when `limit` passed first.
  bool waitIdle(std::optional<std::chrono::milliseconds> limit = std::nullopt);

  const DispatcherLimits& limits() const;

 private:
  struct Job {
    std::string message;
    Reply reply;
  };
  struct State;

  // Workers hold the state, never the dispatcher itself.
  static void workerLoop(const std::shared_ptr<State>& state);
  static void run(const Registry& registry, Job job);

  ThreadStarter startThread_;
  std::shared_ptr<State> state_;
};

// The answer texts of the protocol.
std::string answerResult(const WireJson& id, const std::string& resultJson);
// `code` (the error's code name) is added as "code" when not empty.
std::string answerError(const WireJson& id, const std::string& errorText, const std::string& code = "");

// The error text for a message above `limit` bytes.
std::string messageTooLargeText(size_t limit);

}  // namespace oc
