// The bridge as JSON lines: one message per line on standard input, answers and
// events one per line on standard output. For scripts, benchmarks and tests.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "bridge/dispatcher.h"
#include "bridge/events.h"

namespace oc {

class StdioBridge {
 public:
  StdioBridge(const Registry& registry, EventHub& events, DispatcherLimits limits = {});
  ~StdioBridge();
  StdioBridge(const StdioBridge&) = delete;
  StdioBridge& operator=(const StdioBridge&) = delete;

  // Answers the lines of `in` on `out` until the input ends or stop() is called.
  // Then `onEnd` runs (it answers what waits for the page, such as choosers, which
  // nobody will answer any more) and the calls still running are waited for: all of
  // them at the end of input (a script's last call is often the long one), at most
  // `stopGrace` after stop(). Returns false when some call had not answered by then;
  // its answer is dropped and the caller ends the process without it.
  bool serve(std::FILE* in, std::FILE* out, const std::function<void()>& onEnd = {},
             std::chrono::milliseconds stopGrace = std::chrono::seconds(5));

  // Ends serve() from any thread (QuitApp).
  void stop();

 private:
  struct Writer;

  EventHub& events_;
  std::unique_ptr<Dispatcher> dispatcher_;
  int wake_[2] = {-1, -1};
};

// Serves until end of input and every call has answered; returns 0.
int runStdioBridge(const Registry& registry, EventHub& events, std::FILE* in, std::FILE* out);

// Moves the protocol off descriptors 0 and 1: `in` and `out` receive private
// copies of them, and 0 and 1 become /dev/null and standard error. A program we
// start (an editor waited for) then inherits harmless descriptors and cannot
// read our requests or write into our answers.
bool detachStandardStreams(std::FILE*& in, std::FILE*& out);

}  // namespace oc
