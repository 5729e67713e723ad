// Events from the backend to the page. Any thread may emit; every attached
// transport receives the events in the one order in which they were emitted.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/codec.h"

namespace oc {

class EventHub {
 public:
  // Receives one complete event message ({"event":...,"args":[...]}). Called under
  // the hub's lock: it must hand the text on without blocking on the page.
  using Listener = std::function<void(const std::string& message)>;

  int attach(Listener listener);
  void detach(int id);

  // Emits `name` with the payload values, each encoded by its C++ type.
  template <class... A>
  void emit(std::string_view name, const A&... payload) {
    std::string msg;
    msg.reserve(24 + name.size() + (jsonSizeHint(payload) + ... + 0));
    msg += "{\"event\":";
    appendJsonString(msg, name);
    msg += ",\"args\":[";
    bool first = true;
    ((msg += first ? "" : ",", first = false, writeValue(msg, payload)), ...);
    msg += "]}";
    deliver(msg);
  }

 private:
  void deliver(const std::string& message);

  std::mutex mu_;
  int nextId_ = 1;
  std::map<int, Listener> listeners_;
};

}  // namespace oc
