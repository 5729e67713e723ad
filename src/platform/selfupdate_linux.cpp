// Linux: the feed carries no build for this platform (packages come through the
// distribution's channels), so an installation always hands over to the release page.
// Nothing is downloaded and nothing is run.
#include <unistd.h>

#include <vector>

#include "platform/selfupdate.h"

namespace oc {

Status installUpdatePlatform(const std::vector<ReleaseAsset>&, const std::string&, const UpdatePhaseSink& phase) {
  phase("fallback", "kein Linux-Asset");
  return {};
}

std::string runningExecutable() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

}  // namespace oc
