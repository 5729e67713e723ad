// The one application object: the shell context, the table of open server
// connections and the table of running terminals. Bound methods reach the rest of
// the program through it.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "bridge/events.h"
#include "core/shell_host.h"
#include "core/tasks.h"
#include "terminal/terminal.h"

namespace oc {

class SFTPConn;  // an open server connection

class App {
 public:
  explicit App(EventHub& events) : events_(events), terminals_(events) {}
  // Ends the running shells (each still reports its end) and the tasks.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Set once by the front end when its window (or server) is up.
  void setShell(ShellHost* shell) { ctx_.store(shell); }
  ShellHost* shell() const { return ctx_.load(); }

  template <class... A>
  void emit(std::string_view name, const A&... payload) {
    events_.emit(name, payload...);
  }

  // Connection table; each access takes `mu` for the lookup only.
  std::shared_ptr<SFTPConn> connection(const std::string& id);
  void addConnection(const std::string& id, std::shared_ptr<SFTPConn> conn);
  std::shared_ptr<SFTPConn> takeConnection(const std::string& id);

  // The running terminals.
  Terminals& terminals() { return terminals_; }

  // Markdown files waiting for the page (see mdopen.h).
  struct PendingOpen {
    std::mutex mu;
    std::vector<std::string> files;
    bool pageTookPending = false;
  };
  PendingOpen& pendingOpen() { return pending_; }

  // Runs `work` on a thread the App owns (a remote-edit watcher, ...). At shutdown
  // each is asked to stop through its token and joined.
  void startTask(std::function<void(std::stop_token)> work) { tasks_.start(std::move(work)); }
  void stopTasks() { tasks_.stopAll(); }

 private:
  EventHub& events_;
  std::atomic<ShellHost*> ctx_{nullptr};
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<SFTPConn>> conns_;
  Terminals terminals_;
  PendingOpen pending_;
  TaskGroup tasks_;
};

}  // namespace oc
