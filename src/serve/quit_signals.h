// SIGTERM and SIGINT (or what the platform sends to end a program) end the event
// loop, so the program shuts down the same way as after QuitApp. Afterwards the old
// handling returns, and a second signal during the shutdown ends the process at once.
#pragma once

#include <memory>

namespace oc {

// Installed for as long as it lives; needs a running QCoreApplication.
class QuitOnSignals {
 public:
  QuitOnSignals();
  ~QuitOnSignals();
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace oc
