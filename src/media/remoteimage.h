// Pictures from the web that a Markdown document shows, fetched by the backend
// only when the user asks for them: the page itself never contacts their hosts.
#pragma once

#include <string>

#include "core/error.h"

namespace oc {

inline constexpr size_t kRemoteImageLimit = 16 << 20;

// The picture at an http or https address as a data URL, within 16 MiB and the
// pixel limit; servers on loopback or private addresses are refused.
Result<std::string> fetchRemoteImage(const std::string& url);

}  // namespace oc
