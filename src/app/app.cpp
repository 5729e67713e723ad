#include "app/app.h"

#include <utility>

namespace oc {
namespace {

template <class Map>
typename Map::mapped_type lookup(std::mutex& mu, Map& map, const std::string& id) {
  std::lock_guard lock(mu);
  auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}

template <class Map>
typename Map::mapped_type take(std::mutex& mu, Map& map, const std::string& id) {
  std::lock_guard lock(mu);
  auto it = map.find(id);
  if (it == map.end()) return nullptr;
  auto value = std::move(it->second);
  map.erase(it);
  return value;
}

}  // namespace

App::App(EventHub& events)
    : events_(events),
      terminals_(events),
      jobs_(JobTable::Observer{
          [&events](const JobInfo& job) {
            events.emit("job:start", JobStartEvent{job.id, std::string(jobKindName(job.kind)), job.subject});
          },
          [&events](int64_t id) { events.emit("job:end", id); }}) {}

std::shared_ptr<SFTPConn> App::connection(const std::string& id) { return lookup(mu_, conns_, id); }

void App::addConnection(const std::string& id, std::shared_ptr<SFTPConn> conn) {
  std::lock_guard lock(mu_);
  conns_[id] = std::move(conn);
}

std::shared_ptr<SFTPConn> App::takeConnection(const std::string& id) { return take(mu_, conns_, id); }

App::~App() {
  terminals_.endAll();
  stopTasks();
}

}  // namespace oc
