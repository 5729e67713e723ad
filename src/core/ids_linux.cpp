/*
 * Fills buffers from getrandom, looping over short reads and interrupted calls, and builds an id
 * as "s" followed by eight random bytes, each written as two lower-case hex digits, high half
 * first.
 */
#include <sys/random.h>

#include <cerrno>

#include "core/oserror.h"
#include "core/ids.h"

namespace oc {

Status randomBytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::getrandom(p + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("Zufallsquelle: " + systemErrorText(errno));
    }
    done += static_cast<size_t>(got);
  }
  return {};
}

Result<std::string> newID() {
  unsigned char bytes[8];
  OC_TRY(randomBytes(bytes, sizeof bytes));
  static const char* hex = "0123456789abcdef";
  std::string id = "s";
  for (unsigned char b : bytes) {
    // Byte 0xA7 gives 'a' then '7'.
    id += hex[b >> 4];
    id += hex[b & 15];
  }
  return id;
}

}  // namespace oc
