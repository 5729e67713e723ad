// The local shell behind a pseudo terminal of this system. pty_linux.cpp is the
// POSIX side; a pseudo-console twin for Windows sits beside it as pty_windows.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "terminal/terminal.h"

namespace oc {

// Starts the user's shell in `folder` (our working folder when empty) with the
// terminal sized `cols` x `rows`. Errors: "PTY: ..." when no pseudo terminal can
// be had, "Shell starten: ..." when the shell does not start.
Result<std::shared_ptr<ShellBackend>> startLocalShell(const std::string& folder, int cols, int rows);

// The program a local terminal runs, and the environment it gets: ours, with
// `term` as the only TERM entry (the C library reads the first one it finds).
std::string localShellProgram();
std::vector<std::string> shellEnvironment(char** environ, const std::string& term);

}  // namespace oc
