#include "app/app.h"

#include <utility>

#include "core/locked_map.h"

namespace oc {

App::App(EventHub& events)
    : events_(events),
      terminals_(events),
      jobs_(JobTable::Observer{
          [&events](const JobInfo& job) {
            events.emit("job:start", JobStartEvent{job.id, std::string(jobKindName(job.kind)), job.subject});
          },
          [&events](int64_t id) { events.emit("job:end", id); }}) {}

std::shared_ptr<SFTPConn> App::connection(const std::string& id) { return lockedFind(mu_, conns_, id); }

void App::addConnection(const std::string& id, std::shared_ptr<SFTPConn> conn) {
  std::lock_guard lock(mu_);
  conns_[id] = std::move(conn);
}

std::shared_ptr<SFTPConn> App::takeConnection(const std::string& id) { return lockedTake(mu_, conns_, id); }

App::~App() {
  terminals_.endAll();
  stopTasks();
}

}  // namespace oc
