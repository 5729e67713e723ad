// A stand-in for the AI command-line tool, first on PATH while the object lives. It
// records its arguments, working folder and standard input, then prints what the
// test set up and exits with the code set up; it can also hang (with a helper
// process) to play a tool that never answers.
#pragma once

#include <string>
#include <vector>

namespace oc::testing {

class ClaudeStandIn {
 public:
  ClaudeStandIn();  // PATH becomes <its folder>:/usr/bin:/bin
  ~ClaudeStandIn();
  ClaudeStandIn(const ClaudeStandIn&) = delete;
  ClaudeStandIn& operator=(const ClaudeStandIn&) = delete;

  void answer(const std::string& out, const std::string& err = "", int exitCode = 0);
  // The tool's output for a text answer, as print mode's JSON.
  void answerResult(const std::string& result);
  void hang();  // sleeps (in a helper) until killed

  std::vector<std::string> args() const;  // of the last run
  std::string input() const;
  std::string workDir() const;
  int helperPid() const;  // of the hanging helper, 0 when none
  bool ran() const;
  const std::string& path() const { return tool_; }

 private:
  std::string dir_, tool_, oldPath_;
  bool hadPath_ = false;
};

// PATH without the stand-in: /usr/bin:/bin, restored at the end.
class NoClaudeOnPath {
 public:
  NoClaudeOnPath();
  ~NoClaudeOnPath();

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace oc::testing
