#include "bridge/dispatcher.h"

#include <thread>

namespace oc {

std::string answerResult(const Json& id, const std::string& resultJson) {
  std::string out = "{\"id\":";
  appendJson(out, id);
  if (!resultJson.empty()) {
    out += ",\"result\":";
    out += resultJson;
  }
  out += '}';
  return out;
}

std::string answerError(const Json& id, const std::string& errorText, const std::string& code) {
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

void Dispatcher::handle(std::string message, Reply reply) {
  auto parsed = parseJson(message);
  if (!parsed) {
    reply(answerError(nullptr, "ungültige Nachricht: " + parsed.error().message));
    return;
  }
  Json msg = std::move(*parsed);
  Json id = msg.is_object() && msg.contains("id") ? msg["id"] : Json(nullptr);
  if (!msg.is_object() || !msg.contains("method") || !msg["method"].is_string()) {
    reply(answerError(id, "ungültige Nachricht: \"method\" fehlt"));
    return;
  }
  std::string method = msg["method"].get<std::string>();
  Json args = msg.contains("args") ? std::move(msg["args"]) : Json::array();

  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  std::thread([this, id = std::move(id), method = std::move(method), args = std::move(args),
               reply = std::move(reply)]() mutable {
    {
      // Everything the call owns is released before it counts as done, so that a
      // waiter may tear down the transport as soon as waitIdle returns.
      Reply done = std::move(reply);
      Json callArgs = std::move(args);
      CallOutcome out = registry_.call(method, callArgs);
      done(out.ok ? answerResult(id, out.text) : answerError(id, out.text, out.code));
    }
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  }).detach();
}

void Dispatcher::waitIdle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace oc
