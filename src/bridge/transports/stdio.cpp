/*
 * Serves the bridge as JSON lines over two streams: each input line with content goes to a
 * dispatcher, and answers and events share one locked writer, so lines never interleave. The
 * dispatcher finishes every call before the event listener detaches.
 */
#include "bridge/transports/stdio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace oc {

bool detachStandardStreams(std::FILE*& in, std::FILE*& out) {
  // The copies get descriptor 3 or above, so they never take 0, 1 or 2. They close on exec, so
  // started programs do not inherit them.
  int protoIn = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  int protoOut = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (protoIn < 0 || protoOut < 0 || devNull < 0) return false;
  ::dup2(devNull, 0);
  ::dup2(2, 1);
  ::close(devNull);
  in = ::fdopen(protoIn, "r");
  out = ::fdopen(protoOut, "w");
  return in && out;
}

int runStdioBridge(const Registry& registry, EventHub& events, std::FILE* in, std::FILE* out) {
  std::mutex writeMu;
  auto writeLine = [&](const std::string& text) {
    std::lock_guard lock(writeMu);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
  };
  int listener = events.attach(writeLine);
  {
    Dispatcher dispatcher(registry);
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = ::getline(&buf, &cap, in)) >= 0) {
      std::string line(buf, static_cast<size_t>(n));
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      dispatcher.handle(std::move(line), writeLine);
    }
    std::free(buf);
    // Running calls may still emit events, so the listener detaches only after all of them have
    // answered.
    dispatcher.waitIdle();
  }
  events.detach(listener);
  return 0;
}

}  // namespace oc
