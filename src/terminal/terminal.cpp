#include "terminal/terminal.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/sides.h"
#include "core/base64.h"
#include "core/ids.h"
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

void pump(App& app, ShellBackend& shell, int stream, const std::string& event, Pumps& pumps) {
  std::string buf(kTermChunk, '\0');
  std::string text;
  text.reserve((kTermChunk + 2) / 3 * 4);
  // Every read goes out as it is: no timer, no gathering.
  while (size_t n = shell.read(stream, buf.data(), buf.size())) {
    text.clear();
    appendBase64(text, std::string_view(buf.data(), n));
    app.emit(event, text);
  }
  std::lock_guard lock(pumps.mu);
  --pumps.running;
  pumps.cv.notify_all();
}

}  // namespace

void TermSession::markEnded() {
  std::lock_guard lock(mu_);
  ended_ = true;
  cv_.notify_all();
}

bool TermSession::waitEnded(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [&] { return ended_; });
}

Result<std::string> startTerm(App& app, std::shared_ptr<ShellBackend> shell) {
  OC_ASSIGN_OR_RETURN(std::string id, newID());
  auto session = std::make_shared<TermSession>();
  session->shell = shell;
  app.addTerminal(id, session);

  auto pumps = std::make_shared<Pumps>();
  pumps->running = shell->streams();
  for (int stream = 0; stream < shell->streams(); ++stream)
    pumps->threads.emplace_back(
        [&app, shell, pumps, stream, event = "term:data:" + id] { pump(app, *shell, stream, event, *pumps); });

  // The waiter. The exit event follows the last output: the pumps are given time
  // to deliver what the shell wrote before it ended.
  app.startTask([&app, id, session, shell, pumps](std::stop_token stop) {
    std::stop_callback onStop(stop, [shell] { shell->hangup(); });
    shell->wait();
    {
      std::unique_lock lock(pumps->mu);
      if (!pumps->cv.wait_for(lock, kDrainLimit, [&] { return pumps->running == 0; })) {
        lock.unlock();
        shell->interrupt();
      }
    }
    for (auto& t : pumps->threads) t.join();
    shell->release();
    (void)app.takeTerminal(id);  // CloseTerminal may have taken it already
    app.emit("term:exit:" + id);
    session->markEnded();
  });
  return id;
}

Result<std::string> openLocalTerminal(App& app, const std::string& folder) {
  OC_ASSIGN_OR_RETURN(auto shell, startLocalShell(folder, kTermInitialCols, kTermInitialRows));
  // Should the registration fail, the shell ends with its last reference.
  return startTerm(app, std::move(shell));
}

Result<std::string> openTerminal(App& app, const std::string& connID) {
  OC_ASSIGN_OR_RETURN(auto conn, getConn(app, connID));
  OC_ASSIGN_OR_RETURN(auto shell, openSshShell(conn->session(), kTermInitialCols, kTermInitialRows));
  return startTerm(app, std::move(shell));
}

Status termInput(App& app, const std::string& id, const std::string& base64) {
  auto session = app.terminal(id);
  if (!session) return fail(kTermNotFound);
  OC_ASSIGN_OR_RETURN(std::string bytes, base64Decode(base64));
  return session->shell->write(bytes);
}

Status termResize(App& app, const std::string& id, int64_t cols, int64_t rows) {
  if (cols <= 0 || rows <= 0) return {};
  auto session = app.terminal(id);
  if (!session) return {};
  // The terminal's size fields are 16 bits wide.
  constexpr int64_t kMax = 0xFFFF;
  return session->shell->resize(static_cast<int>(std::min(cols, kMax)), static_cast<int>(std::min(rows, kMax)));
}

void closeTerminal(App& app, const std::string& id) {
  if (auto session = app.takeTerminal(id)) session->shell->hangup();
}

void endAllTerminals(App& app) {
  auto sessions = app.takeAllTerminals();
  for (auto& [id, session] : sessions) session->shell->hangup();
  auto deadline = std::chrono::steady_clock::now() + kExitLimit;
  for (auto& [id, session] : sessions) (void)session->waitEnded(deadline);
}

}  // namespace oc
