// Opening a local file for the user: in the program named by $EDITOR, else in the
// desktop's default application.
#pragma once

#include <string>

#include "core/error.h"

namespace oc {

// $EDITOR set and not empty: that one program (looked up on PATH, not a command
// line) with the path as its only argument, sharing our terminal, waited for; a
// failure to start it or a non-zero exit is an error. Otherwise openWithDefaultApp.
Status openInEditor(const std::string& path);

// The same choice without waiting; failures are ignored (remote editing watches the
// file, not the program).
void openInEditorAsync(const std::string& path);

// The desktop's default application through xdg-open, given an argument vector.
// With `wait`, xdg-open's own failure (no handler, no such file) is returned.
Status openWithDefaultApp(const std::string& path, bool wait);

}  // namespace oc
