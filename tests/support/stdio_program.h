// orlith-commander --stdio on two pipes, for tests that drive the real program: lines
// go in, its output comes back line by line, and it can be killed at any moment.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace oc::testing {

class StdioProgram {
 public:
  // Starts the program with HOME set to `home` (a new private folder, removed at
  // the end, when empty).
  explicit StdioProgram(const std::string& home = "");
  ~StdioProgram();  // kills it when it still runs
  StdioProgram(const StdioProgram&) = delete;
  StdioProgram& operator=(const StdioProgram&) = delete;

  bool send(const std::string& line);
  void closeInput();
  // The next line of output; nothing at its end or after `silence` without output.
  std::optional<std::string> line(std::chrono::milliseconds silence = std::chrono::seconds(30));
  // Reads lines until one contains `part`; false at the end or after `limit`.
  bool waitFor(const std::string& part, std::chrono::milliseconds limit);
  // The exit status once the program has ended, within 30 s.
  std::optional<int> waitExit();
  void kill();  // SIGKILL, and waits for it

 private:
  std::string home_;
  bool ownHome_ = false;
  int pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

}  // namespace oc::testing
