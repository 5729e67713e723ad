// Excluding the folders of a large local sync from the system's real-time virus
// scanner. Only the Windows twin (defender_windows.cpp) talks to a scanner; elsewhere
// the check answers "not supported" and the page shows nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/codec.h"
#include "core/error.h"

namespace oc {

struct DefenderInfo {
  bool Supported = false;
  std::optional<std::vector<std::string>> Missing;  // null when nothing is missing

  static constexpr const char* tsName = "DefenderInfo";
  static constexpr auto fields =
      std::make_tuple(field("supported", &DefenderInfo::Supported), field("missing", &DefenderInfo::Missing));
};

// DefenderCheck: which of `paths` the scanner still scans. Never fails.
DefenderInfo defenderCheck(const std::vector<std::string>& paths);

// DefenderAddExclusions: adds the absolute ones of `paths` to the scanner's exclusions.
Status defenderAddExclusions(const std::vector<std::string>& paths);

}  // namespace oc
