// The one application object: the shell context, the table of open server
// connections, the table of running terminals and the table of running long jobs.
// Bound methods reach the rest of the program through it.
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

#include "bridge/codec.h"
#include "bridge/events.h"
#include "core/job.h"
#include "core/shell_host.h"
#include "core/tasks.h"
#include "terminal/terminal.h"

namespace oc {

class SFTPConn;  // an open server connection

// The payload of "job:start"; "job:end" carries the id alone.
struct JobStartEvent {
  int64_t Id = 0;
  std::string Kind;     // "copy", "sync", "syncCompare", "folderCompare", "extract", "dirSize"
  std::string Subject;  // the archive, the folder pair, the target folder, ...

  static constexpr const char* tsName = "JobStart";
  static constexpr auto fields = std::make_tuple(field("id", &JobStartEvent::Id), field("kind", &JobStartEvent::Kind),
                                                 field("subject", &JobStartEvent::Subject));
};

class App {
 public:
  explicit App(EventHub& events);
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

  // The running long jobs; each start and end is told to the page.
  JobTable& jobs() { return jobs_; }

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
  JobTable jobs_;
  PendingOpen pending_;
  TaskGroup tasks_;
};

}  // namespace oc
