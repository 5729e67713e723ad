// The per-user configuration folder "OrlithCommander" and the names of its files.
#pragma once

#include <string>

namespace oc {

// $XDG_CONFIG_HOME (else ~/.config) joined with "OrlithCommander"; without either,
// the home folder joined with it. Created with its parents (0700) on every call; a
// failure to create it shows up in the read or write that follows.
std::string configDir();

// The configuration folder joined with `name`.
std::string configFile(const std::string& name);

// Where the program keeps data that is not a setting (the web view's storage):
// $XDG_DATA_HOME (else ~/.local/share) joined with "OrlithCommander", 0700.
std::string dataDir();

}  // namespace oc
