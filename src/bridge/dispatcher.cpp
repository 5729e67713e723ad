#include "bridge/dispatcher.h"

#include <exception>
#include <thread>

namespace oc {

struct Dispatcher::State {
  const Registry* registry;
  DispatcherLimits limits;

  std::mutex mu;
  std::condition_variable work;  // a call was queued, or the dispatcher stops
  std::condition_variable idle;  // no call pending any more, or a worker ended
  std::deque<Job> queue;
  size_t queuedBytes = 0;
  size_t pending = 0;  // queued or running
  int workers = 0;     // started and not ended
  int idleWorkers = 0;
  bool stopping = false;
};

namespace {

WireJson idOf(const WireJson& msg) {
  if (!msg.is_object()) return nullptr;
  auto it = msg.find("id");
  return it == msg.end() ? WireJson(nullptr) : *it;
}

// Answers a message that will not run. Only here is a message read on the caller's
// thread: the answer must carry the call's id, or the page would wait for ever.
void refuse(const std::string& message, const Dispatcher::Reply& reply, const std::string& text) {
  auto parsed = parseWireJson(message);
  reply(answerError(parsed ? idOf(*parsed) : WireJson(nullptr), text, std::string(errCodeName(ErrCode::Busy))));
}

}  // namespace

std::string answerResult(const WireJson& id, const std::string& resultJson) {
  std::string out = "{\"id\":";
  appendJson(out, id);
  if (!resultJson.empty()) {
    out += ",\"result\":";
    out += resultJson;
  }
  out += '}';
  return out;
}

std::string answerError(const WireJson& id, const std::string& errorText, const std::string& code) {
  std::string out = "{\"id\":";
  appendJson(out, id);
  out += ",\"error\":";
  appendJsonString(out, errorText);
  if (!code.empty()) {
    out += ",\"code\":";
    appendJsonString(out, code);
  }
  out += '}';
  return out;
}

std::string messageTooLargeText(size_t limit) {
  return "Nachricht zu groß: höchstens " + std::to_string(limit) + " Bytes";
}

Dispatcher::Dispatcher(const Registry& registry, DispatcherLimits limits, ThreadStarter startThread)
    : startThread_(std::move(startThread)), state_(std::make_shared<State>()) {
  state_->registry = &registry;
  state_->limits = limits;
  if (!startThread_) startThread_ = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

Dispatcher::~Dispatcher() {
  std::unique_lock lock(state_->mu);
  state_->idle.wait(lock, [this] { return state_->pending == 0; });
  state_->stopping = true;
  state_->work.notify_all();
  state_->idle.wait(lock, [this] { return state_->workers == 0; });
}

void Dispatcher::handle(std::string message, Reply reply) {
  const DispatcherLimits& limits = state_->limits;
  if (message.size() > limits.maxMessageBytes) {
    // Not read at all: its id stays unknown.
    reply(answerError(nullptr, messageTooLargeText(limits.maxMessageBytes),
                      std::string(errCodeName(ErrCode::BadArgument))));
    return;
  }
  std::unique_lock lock(state_->mu);
  if (state_->queue.size() >= limits.maxQueued ||
      state_->queuedBytes + message.size() > limits.maxQueuedBytes) {
    lock.unlock();
    refuse(message, reply, "zu viele Aufrufe gleichzeitig");
    return;
  }
  state_->queuedBytes += message.size();
  ++state_->pending;
  state_->queue.push_back(Job{std::move(message), std::move(reply)});
  state_->work.notify_one();
  if (state_->idleWorkers >= static_cast<int>(state_->queue.size())) return;  // a waiting worker takes it
  if (state_->workers >= limits.maxWorkers) return;  // it waits for a worker to come free
  ++state_->workers;
  lock.unlock();

  std::string why;
  try {
    startThread_([state = state_] { workerLoop(state); });
    return;
  } catch (const std::exception& e) {
    why = e.what();
  }
  // No new thread (out of memory or threads). The workers that run will get to the
  // queue; with none left, nothing would, so everything waiting is answered now.
  lock.lock();
  --state_->workers;
  if (state_->workers > 0) return;
  std::deque<Job> orphaned;
  orphaned.swap(state_->queue);
  state_->queuedBytes = 0;
  lock.unlock();
  for (Job& job : orphaned) refuse(job.message, job.reply, "Aufruf konnte nicht gestartet werden: " + why);
  lock.lock();
  state_->pending -= orphaned.size();
  if (state_->pending == 0) state_->idle.notify_all();
}

const DispatcherLimits& Dispatcher::limits() const { return state_->limits; }

size_t Dispatcher::pending() const {
  std::lock_guard lock(state_->mu);
  return state_->pending;
}

bool Dispatcher::waitIdle(std::optional<std::chrono::milliseconds> limit) {
  std::unique_lock lock(state_->mu);
  auto done = [this] { return state_->pending == 0; };
  if (!limit) {
    state_->idle.wait(lock, done);
    return true;
  }
  return state_->idle.wait_for(lock, *limit, done);
}

void Dispatcher::workerLoop(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mu);
  for (;;) {
    if (state->queue.empty()) {
      if (state->stopping) break;
      ++state->idleWorkers;
      bool woken = state->work.wait_for(lock, state->limits.idleWorker,
                                        [&] { return state->stopping || !state->queue.empty(); });
      --state->idleWorkers;
      if (!woken) break;
      continue;
    }
    Job job = std::move(state->queue.front());
    state->queue.pop_front();
    state->queuedBytes -= job.message.size();
    lock.unlock();
    run(*state->registry, std::move(job));
    lock.lock();
    if (--state->pending == 0) state->idle.notify_all();
  }
  --state->workers;
  state->idle.notify_all();
}

void Dispatcher::run(const Registry& registry, Job job) {
  // Everything the call owns is released before it counts as done, so that a
  // waiter may tear down the transport as soon as waitIdle returns.
  Reply reply = std::move(job.reply);
  WireJson id = nullptr;
  std::string method;
  WireJson args;
  {
    auto parsed = parseWireJson(job.message);
    std::string().swap(job.message);
    if (!parsed) {
      reply(answerError(nullptr, "ungültige Nachricht: " + parsed.error().message));
      return;
    }
    WireJson& msg = *parsed;
    id = idOf(msg);
    auto m = msg.is_object() ? msg.find("method") : msg.end();
    if (!msg.is_object() || m == msg.end() || !m->is_string()) {
      reply(answerError(id, "ungültige Nachricht: \"method\" fehlt"));
      return;
    }
    method = m->get<std::string>();
    auto a = msg.find("args");
    args = a != msg.end() ? std::move(*a) : WireJson::array();
  }
  // The answer is written around the result as it is encoded: no copy of a large result.
  std::string head = "{\"id\":";
  appendJson(head, id);
  head += ",\"result\":";
  CallOutcome out = registry.call(method, args, ResultFrame{head, "}", 1});
  args = nullptr;
  if (!out.ok) reply(answerError(id, out.text, out.code));
  else if (out.text.empty()) reply(answerResult(id, ""));
  else reply(std::move(out.text));
}

}  // namespace oc
