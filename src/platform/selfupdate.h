// The platform's part of an installation: pick the build for this machine from the
// feed's assets, download it, verify it, put it in place and restart. Each platform
// has its own file (selfupdate_linux.cpp, selfupdate_windows.cpp). A platform that
// cannot verify what it would install sends "fallback" and installs nothing.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "platform/update.h"

namespace oc {

Status installUpdatePlatform(const std::vector<ReleaseAsset>& assets, const std::string& version,
                             const UpdatePhaseSink& phase);

// The path of the running executable (for the ".old" leftover of a swap).
std::string runningExecutable();

}  // namespace oc
