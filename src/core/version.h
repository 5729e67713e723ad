// The program's version, as the title, GetVersion and the HTTP user agent show it.
#pragma once

namespace oc {

inline constexpr const char* kVersion = "1.0.41";

}  // namespace oc
