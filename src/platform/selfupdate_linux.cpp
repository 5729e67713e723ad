// Linux: the feed carries no build for this platform (packages come through the
// distribution's channels), so an installation always hands over to the release page.
// Nothing is downloaded and nothing is run, so the start-up has nothing to clean up.
#include <unistd.h>

#include <vector>

#include "platform/selfupdate.h"

namespace oc {

Status installUpdatePlatform(const std::vector<ReleaseAsset>&, const std::string&, const UpdatePhaseSink& phase) {
  phase("fallback", "kein Linux-Asset");
  return {};
}

// Nothing here creates a working folder or an ".old" file, so a start-up has nothing
// of ours to remove; whatever sits under such names was put there by someone else.
void cleanupOldUpdateLeftovers() {}

std::string runningExecutable() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

}  // namespace oc
