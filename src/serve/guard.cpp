#include "serve/guard.h"

#include "core/ids.h"

namespace oc {

bool sameSecret(std::string_view a, std::string_view b) {
  // The length of the token is no secret; only its digits are.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

Result<std::string> newAccessToken() {
  unsigned char bytes[32];
  if (Status s = randomBytes(bytes, sizeof bytes); !s) return std::unexpected(s.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

AccessGuard::AccessGuard(std::string token, int port) : token_(std::move(token)), port_(std::to_string(port)) {}

bool AccessGuard::hostAllowed(const HttpRequest& request) const {
  auto hosts = request.values("host");
  if (hosts.size() != 1) return false;
  return equalsIgnoreCase(hosts[0], "127.0.0.1:" + port_) || equalsIgnoreCase(hosts[0], "localhost:" + port_);
}

bool AccessGuard::originAllowed(const HttpRequest& request) const {
  auto origins = request.values("origin");
  if (origins.empty()) return true;  // not sent by browsers for plain same-origin loads
  if (origins.size() != 1) return false;
  return equalsIgnoreCase(origins[0], "http://127.0.0.1:" + port_) ||
         equalsIgnoreCase(origins[0], "http://localhost:" + port_);
}

bool AccessGuard::tokenInQuery(const HttpRequest& request) const {
  std::string_view q = request.query();
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == "token")
      return sameSecret(percentDecode(pair.substr(eq + 1)), token_);  // the first one counts
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return false;
}

AccessGuard::Verdict AccessGuard::check(const HttpRequest& request, bool bridge) const {
  Verdict v;
  if (!hostAllowed(request)) {
    v.reason = "unbekannter Host";
    return v;
  }
  if (!originAllowed(request)) {
    v.reason = "fremde Herkunft";
    return v;
  }
  if (bridge && !tokenInQuery(request)) {
    v.reason = "Token fehlt oder ist falsch";
    return v;
  }
  v.allowed = true;
  return v;
}

}  // namespace oc
