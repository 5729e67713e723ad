// Who may use the loopback server. Listening on 127.0.0.1 keeps other machines
// out; the checks here keep out other users of this machine and web pages in the
// user's own browser. Every request must name us by our loopback address (so a DNS
// name that was rebound to 127.0.0.1 gets nothing) and, when a browser says where
// it comes from, come from our own page. The page's files are no secret and need
// nothing more; the bridge, which runs everything, needs the per-run token in the
// address of its WebSocket request. The token is never put in a cookie: browsers
// send cookies to every server on 127.0.0.1 whatever its port.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "serve/http_request.h"

namespace oc {

class AccessGuard {
 public:
  AccessGuard(std::string token, int port);

  struct Verdict {
    bool allowed = false;
    std::string reason;  // for the refusal page
  };
  // `bridge`: the request asks for the bridge and must carry the token.
  Verdict check(const HttpRequest& request, bool bridge) const;

 private:
  bool hostAllowed(const HttpRequest& request) const;
  bool originAllowed(const HttpRequest& request) const;
  bool tokenInQuery(const HttpRequest& request) const;

  std::string token_;
  std::string port_;
};

// 32 bytes from the kernel's random source, as 64 lower-case hex digits.
Result<std::string> newAccessToken();

// Compares without an early exit, so the time taken does not tell how much of
// a guessed token was right.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace oc
