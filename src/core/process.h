// Starting external programs: always an argument vector, never a shell.
#pragma once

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

}  // namespace oc
