// Starting external programs: always an argument vector, never a shell.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace oc {

// Where a child's standard input, output and error go.
enum class ChildStdio {
  Null,     // /dev/null: background helpers whose output nobody reads
  Inherit,  // ours: a terminal editor the user works in
};

// Starts argv[0] (looked up in PATH) with the arguments and does not wait for it.
// Its output goes nowhere; it does not become a zombie of ours.
Status spawnDetached(const std::vector<std::string>& argv);
Status spawnDetached(const std::vector<std::string>& argv, ChildStdio stdio);

// Starts argv[0] (looked up in PATH) and waits for it to end. The result is its exit
// status; failing to start it, or its death by a signal, is an error.
Result<int> runAndWait(const std::vector<std::string>& argv, ChildStdio stdio);

// What runCaptured feeds a child and how long it may take.
struct RunOptions {
  std::optional<std::string> input;  // written to its standard input, then closed; none: /dev/null
  std::chrono::milliseconds deadline{0};  // 0: no deadline
  std::string workDir;                    // empty: ours
  // Polled while the child runs; non-zero ends it like the deadline does.
  const std::atomic<int32_t>* cancel = nullptr;
  // Bytes of standard output and error together that are kept; a child that writes
  // more is ended like at the deadline. 0: no cap.
  size_t maxOutput = 0;
};

// How a captured child ended and what it wrote. Output is kept byte for byte.
struct RunOutput {
  int exitCode = -1;    // its exit status; -1 when a signal ended it
  int signal = 0;       // the signal that ended it, 0 after a normal exit
  bool timedOut = false;  // we killed it at the deadline
  bool cancelled = false; // we killed it on the cancel flag
  bool tooMuchOutput = false;  // we killed it when its output passed maxOutput
  std::string out;
  std::string err;

  bool ok() const { return exitCode == 0 && !timedOut && !cancelled && !tooMuchOutput; }
};

// Starts argv[0] (looked up in PATH) in a process group of its own, feeds it the
// input and collects its standard output and error until both close and it ends.
// At the deadline, on the cancel flag, or when its output passes the cap, the whole group is killed (helpers the
// child started die with it) and what was collected so far is returned. Only a
// failed start is an error; a non-zero exit, a signal, a timeout or too much output
// is in the result.
Result<RunOutput> runCaptured(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace oc
