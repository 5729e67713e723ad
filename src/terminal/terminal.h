// Terminals: a local shell behind a pseudo terminal, or a shell on a server
// connection, streamed to the page. Output leaves as "term:data:<id>" events
// (Base64 of at most 32,768 bytes each, sent as soon as a read returns, while the
// page keeps up with its acknowledgements), the end as one "term:exit:<id>" after
// the last output.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/events.h"
#include "core/error.h"
#include "core/tasks.h"

namespace oc {

class SFTPConn;

inline constexpr size_t kTermChunk = 32768;
inline constexpr int kTermInitialCols = 80;
inline constexpr int kTermInitialRows = 24;
inline constexpr const char* kTermNotFound = "Terminal nicht gefunden";
// Output bytes sent and not yet acknowledged by the page (TermAck) beyond which the
// pumps stop reading: the shell then waits on its full terminal, memory stays flat
// whatever it prints, and an interrupt typed meanwhile shows within what the page
// still has to draw.
inline constexpr int64_t kTermWindow = 1 << 20;

// One running shell as the terminal table sees it, whichever side it runs on.
// The pumps call read() from their own threads while the bridge calls write() and
// resize(); an implementation keeps those safe against each other and against
// hangup() and interrupt() from any thread.
class ShellBackend {
 public:
  virtual ~ShellBackend() = default;
  // The shell's input: the bytes arrive as typed.
  virtual Status write(std::string_view bytes) = 0;
  virtual Status resize(int cols, int rows) = 0;
  // Whether the shell itself has the terminal (no program runs in its foreground),
  // so that a line typed for the user reaches the shell and not an editor or a
  // pager. A shell that cannot tell answers false.
  virtual bool shellInForeground() { return false; }
  // Asks the shell to end (the closer); returns at once, may be called again.
  virtual void hangup() = 0;
  // Output streams to pump: 1, or 2 when standard error comes apart.
  virtual int streams() const = 0;
  // Blocks for output of `stream`: bytes read, or 0 once the stream has ended
  // or interrupt() was called.
  virtual size_t read(int stream, char* buf, size_t size) = 0;
  // Blocks until the shell has ended.
  virtual void wait() = 0;
  // Makes every read() return 0 at once, now and later.
  virtual void interrupt() = 0;
  // Called once, after every pump has returned: frees descriptors and channels.
  virtual void release() = 0;
};

// Flow control of one terminal's output: the pumps count what they send, the page
// acknowledges what it has drawn, and a pump waits before its next read while more
// than the window is outstanding.
class TermFlow {
 public:
  explicit TermFlow(int64_t window = kTermWindow) : window_(window) {}
  // Blocks while more than the window is outstanding; returns at once when open.
  void waitRoom();
  void sent(size_t bytes);
  void acked(int64_t bytes);
  // No more waiting, now and later: the terminal is closed or its end is drained.
  void open();
  int64_t outstanding();

 private:
  const int64_t window_;
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t outstanding_ = 0;
  bool open_ = false;
};

// An entry of the terminal table.
struct TermSession {
  std::shared_ptr<ShellBackend> shell;
  std::shared_ptr<TermFlow> flow = std::make_shared<TermFlow>();

  // Set by the waiter once "term:exit" is out.
  void markEnded();
  bool waitEnded(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool ended_ = false;
};

// The table of running terminals. Each shell has its pumps (one thread per output
// stream, sending "term:data:<id>") and a waiter that sends "term:exit:<id>" once the
// shell has ended and its output is out.
class Terminals {
 public:
  explicit Terminals(EventHub& events) : events_(events) {}
  // Ends every shell (each still reports its end) and joins the waiters.
  ~Terminals();
  Terminals(const Terminals&) = delete;
  Terminals& operator=(const Terminals&) = delete;

  // Registers the shell under a new id and starts its pumps and its waiter.
  Result<std::string> start(std::shared_ptr<ShellBackend> shell);

  std::shared_ptr<TermSession> find(const std::string& id);
  std::shared_ptr<TermSession> take(const std::string& id);

  Status input(const std::string& id, const std::string& base64);
  Status resize(const std::string& id, int64_t cols, int64_t rows);
  // The page has drawn `bytes` more of the output; an id that has ended is ignored.
  void ack(const std::string& id, int64_t bytes);
  // Whether the shell of `id` is in the foreground of its terminal (false when unknown).
  bool shellInForeground(const std::string& id);
  void close(const std::string& id);

  // Program exit: ends every shell and waits (a few seconds at most) until each
  // has sent its exit event.
  void endAll();

 private:
  EventHub& events_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<TermSession>> sessions_;
  TaskGroup waiters_;
};

// A local shell in `folder`, and a shell on the server of `conn`.
Result<std::string> openLocalTerminal(Terminals& terminals, const std::string& folder);
Result<std::string> openTerminal(Terminals& terminals, std::shared_ptr<SFTPConn> conn);

}  // namespace oc
