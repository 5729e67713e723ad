// The stored window geometry ("window.json") and the rules for restoring it.
#pragma once

#include <optional>
#include <string>

namespace oc {

struct WinGeom {
  int X = 0, Y = 0, W = 0, H = 0;
  bool Maximised = false;
};

std::string winFile();

// The stored geometry when it may be applied: a maximised record always, any other
// only at 400 x 300 or more. Nothing for a missing, unreadable or malformed file.
std::optional<WinGeom> loadWinGeom();

// Writes the record as compact JSON (0600); failures are ignored.
void saveWinGeom(const WinGeom& geom);

}  // namespace oc
