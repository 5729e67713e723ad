// Test helper: an App with the bound methods whose terminal events are
// collected, decoded and waited for.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/bindings.h"
#include "core/base64.h"
#include "core/json.h"

namespace oc::testing {

using namespace std::chrono_literals;

class TermWatch {
 public:
  explicit TermWatch(EventHub& events) {
    events.attach([this](const std::string& message) { take(message); });
  }

  // Decoded output of the terminal so far, all its events joined.
  std::string output(const std::string& id) {
    std::lock_guard lock(mu_);
    return out_[id];
  }
  int dataEvents(const std::string& id) {
    std::lock_guard lock(mu_);
    return chunks_[id];
  }
  int exits(const std::string& id) {
    std::lock_guard lock(mu_);
    return exits_[id];
  }
  // True when a data event of the terminal came after its exit event.
  bool dataAfterExit(const std::string& id) {
    std::lock_guard lock(mu_);
    return lateData_[id];
  }

  // Waits until `done` holds for the output (false after `limit`).
  bool waitOutput(const std::string& id, const std::function<bool(const std::string&)>& done,
                  std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return done(out_[id]); });
  }
  bool waitText(const std::string& id, const std::string& text, std::chrono::milliseconds limit = 10s) {
    return waitOutput(id, [&](const std::string& o) { return o.find(text) != std::string::npos; }, limit);
  }
  bool waitExit(const std::string& id, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return exits_[id] > 0; });
  }

 private:
  void take(const std::string& message) {
    auto j = parseJson(message);
    if (!j) return;
    std::string name = (*j)["event"].get<std::string>();
    std::lock_guard lock(mu_);
    if (name.rfind("term:data:", 0) == 0) {
      std::string id = name.substr(10);
      auto bytes = base64Decode((*j)["args"][0].get<std::string>());
      EXPECT_TRUE(bytes.has_value()) << message.substr(0, 200);
      if (bytes) out_[id] += *bytes;
      ++chunks_[id];
      if (exits_[id] > 0) lateData_[id] = true;
    } else if (name.rfind("term:exit:", 0) == 0) {
      EXPECT_EQ((*j)["args"].size(), 0u);
      ++exits_[name.substr(10)];
    }
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::string> out_;
  std::map<std::string, int> chunks_;
  std::map<std::string, int> exits_;
  std::map<std::string, bool> lateData_;
};

// Calls a bound method; the error text, or "" on success (the result in `result`).
inline std::string callMethod(const Registry& registry, const std::string& method, const Json& args,
                              Json* result = nullptr) {
  CallOutcome out = registry.call(method, args);
  if (!out.ok) return out.text;
  if (result) *result = out.text.empty() ? Json() : *parseJson(out.text);
  return "";
}

// Keystrokes as the page sends them.
inline Json typed(const std::string& id, const std::string& text) { return Json::array({id, base64Encode(text)}); }

}  // namespace oc::testing
