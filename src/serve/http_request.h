// The small piece of HTTP/1.x the loopback server speaks: reading one request
// head (request line and header fields; we accept no bodies) and writing a
// complete response with the headers every answer of ours carries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oc {

struct HttpRequest {
  std::string method;   // "GET"
  std::string target;   // "/assets/x.js?token=..."
  std::string version;  // "HTTP/1.1" or "HTTP/1.0"
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case, values trimmed

  // The target without query and fragment, and the query alone (without "?").
  std::string_view path() const;
  std::string_view query() const;
  // Every value of the header `name` (lower-case), in order.
  std::vector<std::string_view> values(std::string_view name) const;
  // True when the comma-separated header `name` lists `token` (case-insensitive).
  bool headerHasToken(std::string_view name, std::string_view token) const;
  bool wantsKeepAlive() const;
};

enum class HeadStatus { Incomplete, Complete, TooLarge, Malformed };

struct ParsedHead {
  HeadStatus status = HeadStatus::Incomplete;
  size_t size = 0;  // bytes of the head including the empty line, when Complete
  HttpRequest request;
};

// Reads the request head at the start of `data`. A head longer than `maxSize`
// bytes is TooLarge even before its end has arrived.
ParsedHead parseRequestHead(std::string_view data, size_t maxSize);

// A whole response. `headers` come after the status line; Content-Length,
// Connection and our fixed security headers are added here. With `withBody`
// false (HEAD) the length is announced but the body left out.
std::string buildResponse(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view body, bool withBody, bool keepAlive);

// The 101 answer that switches a connection to WebSocket: only the fields the
// protocol needs (no Origin echoed back) and the security headers of every answer.
std::string buildUpgradeResponse(std::string_view accept);

// ASCII case-insensitive equality.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Decodes %XX escapes; malformed escapes stay as they are.
std::string percentDecode(std::string_view text);

}  // namespace oc
