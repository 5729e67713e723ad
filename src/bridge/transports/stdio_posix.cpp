#include "bridge/transports/stdio.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace oc {

bool detachStandardStreams(std::FILE*& in, std::FILE*& out) {
  int protoIn = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  int protoOut = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (protoIn < 0 || protoOut < 0 || devNull < 0) return false;
  ::dup2(devNull, 0);
  ::dup2(2, 1);
  ::close(devNull);
  // A large answer (the rows of a diff of two big files run to tens of megabytes)
  // crosses a pipe in fewer steps when the pipe holds more than its default 64 KiB;
  // anything else than a pipe refuses the request, which is fine.
  (void)::fcntl(protoOut, F_SETPIPE_SZ, 1 << 20);
  in = ::fdopen(protoIn, "r");
  out = ::fdopen(protoOut, "w");
  return in && out;
}

// Writes whole lines under one lock; after close() (serve gave up on a call that
// still runs) late answers are dropped instead of written to a stream the caller
// may have closed.
struct StdioBridge::Writer {
  std::mutex mu;
  std::FILE* out = nullptr;

  void line(const std::string& text) {
    std::lock_guard lock(mu);
    if (!out) return;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
  }
  // An answer is ours to change: its line end goes on in place (the dispatcher
  // leaves room for it), and the whole line leaves in one write.
  void line(std::string&& text) {
    text += '\n';
    std::lock_guard lock(mu);
    if (!out) return;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
  }
  void close() {
    std::lock_guard lock(mu);
    out = nullptr;
  }
};

StdioBridge::StdioBridge(const Registry& registry, EventHub& events, DispatcherLimits limits)
    : events_(events), dispatcher_(std::make_unique<Dispatcher>(registry, limits)) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

StdioBridge::~StdioBridge() {
  // A call serve() gave up on still uses the dispatcher; the process ends with it.
  if (dispatcher_->pending() > 0) (void)dispatcher_.release();
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
}

void StdioBridge::stop() {
  char byte = 1;
  if (wake_[1] >= 0) (void)!::write(wake_[1], &byte, 1);
}

bool StdioBridge::serve(std::FILE* in, std::FILE* out, const std::function<void()>& onEnd,
                        std::chrono::milliseconds stopGrace) {
  auto writer = std::make_shared<Writer>();
  writer->out = out;
  int listener = events_.attach([writer](const std::string& text) { writer->line(text); });
  auto reply = [writer](std::string text) { writer->line(std::move(text)); };

  const size_t limit = dispatcher_->limits().maxMessageBytes;
  const int fd = ::fileno(in);
  std::string line;
  bool tooLong = false;  // the current line passed the limit; its rest is skipped
  auto lineDone = [&] {
    if (tooLong) {
      reply(answerError(nullptr, messageTooLargeText(limit), std::string(errCodeName(ErrCode::BadArgument))));
    } else {
      while (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") != std::string::npos) dispatcher_->handle(std::move(line), reply);
    }
    line.clear();
    tooLong = false;
  };

  bool stopped = false;
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (wake_[0] >= 0 && fds[1].revents) {
      stopped = true;
      break;
    }
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) {
      if (!line.empty() || tooLong) lineDone();  // a last line without its line end
      break;
    }
    std::string_view data(chunk.data(), size_t(n));
    while (!data.empty()) {
      size_t nl = data.find('\n');
      std::string_view part = data.substr(0, nl);
      if (!tooLong && line.size() + part.size() > limit) {
        tooLong = true;
        std::string().swap(line);
      }
      if (!tooLong) line.append(part);
      if (nl == std::string_view::npos) break;
      lineDone();
      data.remove_prefix(nl + 1);
    }
  }

  if (onEnd) onEnd();
  bool idle = stopped ? dispatcher_->waitIdle(stopGrace) : dispatcher_->waitIdle();
  events_.detach(listener);
  writer->close();
  return idle;
}

int runStdioBridge(const Registry& registry, EventHub& events, std::FILE* in, std::FILE* out) {
  StdioBridge bridge(registry, events);
  bridge.serve(in, out);
  return 0;
}

}  // namespace oc
