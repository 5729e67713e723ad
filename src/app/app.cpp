#include "app/app.h"

#include <utility>

#include "terminal/terminal.h"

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

std::shared_ptr<SFTPConn> App::connection(const std::string& id) { return lookup(mu_, conns_, id); }

void App::addConnection(const std::string& id, std::shared_ptr<SFTPConn> conn) {
  std::lock_guard lock(mu_);
  conns_[id] = std::move(conn);
}

std::shared_ptr<SFTPConn> App::takeConnection(const std::string& id) { return take(mu_, conns_, id); }

std::shared_ptr<TermSession> App::terminal(const std::string& id) { return lookup(termMu_, terms_, id); }

void App::addTerminal(const std::string& id, std::shared_ptr<TermSession> term) {
  std::lock_guard lock(termMu_);
  terms_[id] = std::move(term);
}

std::shared_ptr<TermSession> App::takeTerminal(const std::string& id) { return take(termMu_, terms_, id); }

std::map<std::string, std::shared_ptr<TermSession>> App::takeAllTerminals() {
  std::lock_guard lock(termMu_);
  return std::exchange(terms_, {});
}

App::~App() {
  endAllTerminals(*this);
  stopTasks();
}

void App::startTask(std::function<void(std::stop_token)> work) {
  std::lock_guard lock(tasksMu_);
  // Finished tasks are joined here, so the list holds only the running ones.
  tasks_.remove_if([](Task& t) { return t.done.load(); });
  Task& task = tasks_.emplace_back();
  task.thread = std::jthread([&task, work = std::move(work)](std::stop_token stop) {
    work(stop);
    task.done.store(true);
  });
}

void App::stopTasks() {
  std::list<Task> running;
  {
    std::lock_guard lock(tasksMu_);
    running.splice(running.end(), tasks_);
  }
  for (auto& t : running) t.thread.request_stop();
  running.clear();  // joins
}

}  // namespace oc
