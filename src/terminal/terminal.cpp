#include "terminal/terminal.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "core/base64.h"
#include "core/ids.h"
#include "core/locked_map.h"
#include "remote/sftpclient.h"
#include "terminal/pty.h"
#include "terminal/ssh_shell.h"

namespace oc {
namespace {

// After the shell has ended, how long its pumps may take to deliver what it wrote
// before they are cut off (a background job that keeps the terminal open).
constexpr auto kDrainLimit = std::chrono::seconds(2);
// At program exit, how long all shells together get to end and report it.
constexpr auto kExitLimit = std::chrono::seconds(5);

struct Pumps {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  std::vector<std::thread> threads;
};

void pump(EventHub& events, ShellBackend& shell, TermFlow& flow, int stream, const std::string& event,
          Pumps& pumps) {
  std::string buf(kTermChunk, '\0');
  std::string text;
  text.reserve((kTermChunk + 2) / 3 * 4);
  // Every read goes out as it is: no timer, no gathering. While the page is behind,
  // nothing is read: what the shell prints waits in the terminal, not in our memory.
  for (;;) {
    flow.waitRoom();
    const size_t n = shell.read(stream, buf.data(), buf.size());
    if (n == 0) break;
    text.clear();
    appendBase64(text, std::string_view(buf.data(), n));
    flow.sent(n);
    events.emit(event, text);
  }
  std::lock_guard lock(pumps.mu);
  --pumps.running;
  pumps.cv.notify_all();
}

}  // namespace

void TermFlow::waitRoom() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return open_ || outstanding_ <= window_; });
}

void TermFlow::sent(size_t bytes) {
  std::lock_guard lock(mu_);
  outstanding_ += static_cast<int64_t>(bytes);
}

void TermFlow::acked(int64_t bytes) {
  if (bytes <= 0) return;
  std::lock_guard lock(mu_);
  // An acknowledgement never opens more room than was sent.
  outstanding_ = std::max<int64_t>(0, outstanding_ - bytes);
  cv_.notify_all();
}

void TermFlow::open() {
  std::lock_guard lock(mu_);
  open_ = true;
  cv_.notify_all();
}

int64_t TermFlow::outstanding() {
  std::lock_guard lock(mu_);
  return outstanding_;
}

void TermSession::markEnded() {
  std::lock_guard lock(mu_);
  ended_ = true;
  cv_.notify_all();
}

bool TermSession::waitEnded(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [&] { return ended_; });
}

Terminals::~Terminals() {
  endAll();
  waiters_.stopAll();
}

std::shared_ptr<TermSession> Terminals::find(const std::string& id) { return lockedFind(mu_, sessions_, id); }

std::shared_ptr<TermSession> Terminals::take(const std::string& id) { return lockedTake(mu_, sessions_, id); }

Result<std::string> Terminals::start(std::shared_ptr<ShellBackend> shell) {
  OC_ASSIGN_OR_RETURN(std::string id, newID());
  auto session = std::make_shared<TermSession>();
  session->shell = shell;
  {
    std::lock_guard lock(mu_);
    sessions_[id] = session;
  }

  auto pumps = std::make_shared<Pumps>();
  pumps->running = shell->streams();
  for (int stream = 0; stream < shell->streams(); ++stream)
    pumps->threads.emplace_back([this, shell, flow = session->flow, pumps, stream, event = "term:data:" + id] {
      pump(events_, *shell, *flow, stream, event, *pumps);
    });

  // The waiter. The exit event follows the last output: the pumps are given time
  // to deliver what the shell wrote before it ended.
  waiters_.start([this, id, session, shell, pumps](std::stop_token stop) {
    std::stop_callback onStop(stop, [shell] { shell->hangup(); });
    shell->wait();
    {
      std::unique_lock lock(pumps->mu);
      if (!pumps->cv.wait_for(lock, kDrainLimit, [&] { return pumps->running == 0; })) {
        lock.unlock();
        session->flow->open();
        shell->interrupt();
      }
    }
    for (auto& t : pumps->threads) t.join();
    shell->release();
    (void)take(id);  // CloseTerminal may have taken it already
    events_.emit("term:exit:" + id);
    session->markEnded();
  });
  return id;
}

Result<std::string> openLocalTerminal(Terminals& terminals, const std::string& folder) {
  OC_ASSIGN_OR_RETURN(auto shell, startLocalShell(folder, kTermInitialCols, kTermInitialRows));
  // Should the registration fail, the shell ends with its last reference.
  return terminals.start(std::move(shell));
}

Result<std::string> openTerminal(Terminals& terminals, std::shared_ptr<SFTPConn> conn) {
  OC_ASSIGN_OR_RETURN(auto shell, openSshShell(conn->session(), kTermInitialCols, kTermInitialRows));
  return terminals.start(std::move(shell));
}

Status Terminals::input(const std::string& id, const std::string& base64) {
  auto session = find(id);
  if (!session) return fail(kTermNotFound);
  OC_ASSIGN_OR_RETURN(std::string bytes, base64Decode(base64));
  return session->shell->write(bytes);
}

Status Terminals::resize(const std::string& id, int64_t cols, int64_t rows) {
  if (cols <= 0 || rows <= 0) return {};
  auto session = find(id);
  if (!session) return {};
  // The terminal's size fields are 16 bits wide.
  constexpr int64_t kMax = 0xFFFF;
  return session->shell->resize(static_cast<int>(std::min(cols, kMax)), static_cast<int>(std::min(rows, kMax)));
}

bool Terminals::shellInForeground(const std::string& id) {
  auto session = find(id);
  return session && session->shell->shellInForeground();
}

void Terminals::ack(const std::string& id, int64_t bytes) {
  if (auto session = find(id)) session->flow->acked(bytes);
}

void Terminals::close(const std::string& id) {
  if (auto session = take(id)) {
    // Nobody draws its output any more: the pumps read on until the end.
    session->flow->open();
    session->shell->hangup();
  }
}

void Terminals::endAll() {
  std::map<std::string, std::shared_ptr<TermSession>> sessions;
  {
    std::lock_guard lock(mu_);
    sessions = std::exchange(sessions_, {});
  }
  for (auto& [id, session] : sessions) {
    session->flow->open();
    session->shell->hangup();
  }
  auto deadline = std::chrono::steady_clock::now() + kExitLimit;
  for (auto& [id, session] : sessions) (void)session->waitEnded(deadline);
}

}  // namespace oc
