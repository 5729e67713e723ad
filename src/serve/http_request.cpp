#include "serve/http_request.h"

namespace oc {
namespace {

constexpr std::string_view kSpace = " \t";

std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// RFC 9110 token characters, the ones allowed in methods and header names.
bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isTokenChar(c)) return false;
  return true;
}

// Control characters have no place in a target or a field value; a stray CR or
// LF inside a line would let a request smuggle a second one past the parser.
bool hasControl(std::string_view s, bool allowTab) {
  for (unsigned char c : s)
    if ((c < 0x20 && !(allowTab && c == '\t')) || c == 0x7f) return true;
  return false;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string percentDecode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int h = hex(text[i + 1]), l = hex(text[i + 2]);
      if (h >= 0 && l >= 0) {
        out += char(h * 16 + l);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string_view HttpRequest::path() const {
  std::string_view t = target;
  return t.substr(0, t.find_first_of("?#"));
}

std::string_view HttpRequest::query() const {
  std::string_view t = target;
  size_t q = t.find('?');
  if (q == std::string_view::npos) return {};
  t.remove_prefix(q + 1);
  return t.substr(0, t.find('#'));
}

std::vector<std::string_view> HttpRequest::values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : headers)
    if (n == name) out.push_back(v);
  return out;
}

bool HttpRequest::headerHasToken(std::string_view name, std::string_view token) const {
  for (std::string_view v : values(name)) {
    while (!v.empty()) {
      size_t comma = v.find(',');
      if (equalsIgnoreCase(trim(v.substr(0, comma)), token)) return true;
      if (comma == std::string_view::npos) break;
      v.remove_prefix(comma + 1);
    }
  }
  return false;
}

bool HttpRequest::wantsKeepAlive() const {
  if (headerHasToken("connection", "close")) return false;
  // HTTP/1.0 clients rarely ask for keep-alive and we need not offer it.
  return version == "HTTP/1.1";
}

ParsedHead parseRequestHead(std::string_view data, size_t maxSize) {
  ParsedHead out;
  size_t end = data.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    out.status = data.size() > maxSize ? HeadStatus::TooLarge : HeadStatus::Incomplete;
    return out;
  }
  if (end + 4 > maxSize) {
    out.status = HeadStatus::TooLarge;
    return out;
  }
  out.status = HeadStatus::Malformed;
  std::string_view head = data.substr(0, end + 2);  // every line ends in CRLF

  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  head.remove_prefix(eol + 2);

  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return out;
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!isToken(method) || target.empty() || target.front() != '/' || hasControl(target, false)) return out;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return out;
  HttpRequest& r = out.request;
  r.method = method;
  r.target = target;
  r.version = version;

  while (!head.empty()) {
    eol = head.find("\r\n");
    line = head.substr(0, eol);
    head.remove_prefix(eol + 2);
    size_t colon = line.find(':');
    // No folded continuation lines (obsolete) and no space before the colon.
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return out;
    std::string_view value = trim(line.substr(colon + 1));
    if (hasControl(value, true)) return out;
    std::string name(line.substr(0, colon));
    for (char& c : name) c = lower(c);
    r.headers.emplace_back(std::move(name), std::string(value));
  }
  out.status = HeadStatus::Complete;
  out.size = end + 4;
  return out;
}

namespace {

// Nothing of ours is worth caching, nothing may be guessed into another type, and
// no address of ours leaks through a Referer or shows inside a frame of another page.
constexpr std::string_view kSecurityHeaders =
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: frame-ancestors 'none'\r\n";

std::string statusLine(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
}

}  // namespace

std::string buildResponse(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view body, bool withBody, bool keepAlive) {
  std::string out = statusLine(status);
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += kSecurityHeaders;
  out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (withBody) out += body;
  return out;
}

std::string buildUpgradeResponse(std::string_view accept) {
  std::string out = statusLine(101);
  out += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
  out += accept;
  out += "\r\n";
  out += kSecurityHeaders;
  out += "\r\n";
  return out;
}

}  // namespace oc
