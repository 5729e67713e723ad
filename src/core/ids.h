// Ids of sessions, connections and terminals: "s" and 16 lower-case hex digits.
#pragma once

#include <string>

#include "core/error.h"

namespace oc {

// 8 bytes from the system's cryptographic random source. When that source fails
// the call fails too: a predictable id could make two sessions overwrite each other.
Result<std::string> newID();

// Fills `out` with `n` random bytes from the system's cryptographic source.
Status randomBytes(void* out, size_t n);

}  // namespace oc
