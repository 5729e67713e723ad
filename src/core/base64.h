// Standard Base64 (RFC 4648 alphabet, padded): terminal output travels to the
// page in it, and keystrokes come back in it.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace oc {

// Appends the Base64 text of `bytes` to `out`.
void appendBase64(std::string& out, std::string_view bytes);
std::string base64Encode(std::string_view bytes);

// Decodes padded standard Base64. Anything else (another alphabet, whitespace,
// missing or misplaced padding, stray bits in the last character) is an error
// naming the first offending byte, and nothing is decoded.
Result<std::string> base64Decode(std::string_view text);

}  // namespace oc
