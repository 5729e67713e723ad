// The Content-Security-Policy of the page when it is served to a browser: the
// same rules as the policy in the page itself (index.html), with the bridge's
// WebSocket pinned to this server's port, and no framing by other pages.
#pragma once

#include <string>

namespace oc {

inline std::string servedPagePolicy(int port) {
  const std::string p = std::to_string(port);
  return "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
         "font-src 'self' data:; connect-src 'self' ws://127.0.0.1:" + p + " ws://localhost:" + p +
         "; media-src 'self' data: blob:; worker-src 'self'; manifest-src 'self'; base-uri 'none'; "
         "form-action 'none'; object-src 'none'; frame-src 'none'; frame-ancestors 'none'";
}

}  // namespace oc
