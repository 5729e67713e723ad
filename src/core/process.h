// Starting external programs: always an argument vector, never a shell.
#pragma once

#include <chrono>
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

// Starts argv[0] (looked up in PATH) and waits for it until `deadline`. The result
// is its exit status; a child still running at the deadline is killed and the
// call fails with "Zeitlimit überschritten", as do a failed start and a death by a
// signal. With `output`, the child's standard output is collected there (at most
// kMaxCapturedOutput bytes; its input and errors go to /dev/null) and `stdio` is
// not used.
inline constexpr size_t kMaxCapturedOutput = 1 << 20;
Result<int> runUntil(const std::vector<std::string>& argv, std::chrono::steady_clock::time_point deadline,
                     ChildStdio stdio, std::string* output = nullptr);

}  // namespace oc
