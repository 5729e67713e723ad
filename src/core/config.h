// The per-user configuration folder "OrlithCommander" and the names of its files.
#pragma once

#include <string>

namespace oc {

// $XDG_CONFIG_HOME (else ~/.config) joined with "OrlithCommander"; without either,
// the home folder joined with it. Created with its parents (0700) on every call; an
// existing folder that others may enter or read is narrowed to its owner. A failure
// to create it shows up in the read or write that follows.
std::string configDir();

// The configuration folder joined with `name`.
std::string configFile(const std::string& name);

// Where the program keeps data that is not a setting (the web view's storage):
// $XDG_DATA_HOME (else ~/.local/share) joined with "OrlithCommander", 0700.
std::string dataDir();

// Held for one read-modify-write of a settings file (favourites, view modes,
// sessions, the program's known_hosts): an exclusive lock on ".settings.lock" in the
// configuration folder, so that neither two threads nor two running programs
// interleave their updates. Not re-entrant. When the lock file cannot be opened the
// update goes ahead unlocked and its write reports what is wrong with the folder.
class SettingsLock {
 public:
  SettingsLock();
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace oc
