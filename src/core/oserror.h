// The one way a failed system call becomes an Error: "op path: platform text"
// ("rename /a /b: File exists" for two paths), with the code that belongs to the
// error number and the number itself.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace oc {

// The platform's text for errno `err`, as the page shows it.
std::string systemErrorText(int err);

Error osError(std::string_view op, const std::string& path, int err);
Error osError(std::string_view op, const std::string& from, const std::string& to, int err);

}  // namespace oc
