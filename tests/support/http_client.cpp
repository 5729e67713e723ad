/*
 * A blocking client for tests that speak HTTP/1.1 and WebSocket at the byte level. RawConnection
 * connects in its constructor, and every read goes through fill(), which appends socket bytes to
 * buffer_. take(), readResponse() and readMessage() consume only what they parse from the front of
 * buffer_, so bytes that arrive early stay there for the next call. Every wait is one poll bounded
 * by kTimeoutMs. httpExchange() wraps one connect, send and read.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace oc::testing {
namespace {

// The bound applies to each single poll, not to a whole response, so a server that trickles bytes
// can keep a read going longer.
constexpr int kTimeoutMs = 10'000;

// Lowers only ASCII letters, so stored header names can be compared against lower-case literals.
std::string lowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

// Returns the first match only, and names are stored lower-cased by readResponse, so callers must
// pass a lower-case name.
std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return "";
}

bool HttpResponse::hasHeader(std::string_view name) const {
  for (const auto& h : headers)
    if (h.first == name) return true;
  return false;
}

// Tries an IPv4 literal first, then IPv6, and sets len to the size of whichever sockaddr was
// filled. On any failure error_ is set and fd_ stays -1, which is what connected() reports.
RawConnection::RawConnection(const std::string& ip, int port, const std::string& from) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(uint16_t(port));
    len = sizeof *v4;
  } else if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(uint16_t(port));
    len = sizeof *v6;
  } else {
    error_ = EINVAL;
    return;
  }
  int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  // The source address is parsed only as IPv4. inet_pton rejecting the text does not set errno, so
  // EINVAL is reported then.
  if (!from.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      error_ = errno ? errno : EINVAL;
      ::close(fd);
      return;
    }
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    error_ = errno;
    ::close(fd);
    return;
  }
  fd_ = fd;
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops because send may accept only part of the data, and retries on EINTR. MSG_NOSIGNAL makes a
// closed peer a failed call rather than a SIGPIPE that kills the test process.
bool RawConnection::send(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

// Returns false on a timeout, a socket error or an orderly close (recv returns 0).
bool RawConnection::fill() {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, kTimeoutMs) <= 0) return false;
  char buf[65536];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) return false;
  buffer_.append(buf, size_t(n));
  return true;
}

// On failure, buffer_ keeps whatever arrived and out is left unchanged.
bool RawConnection::take(size_t n, std::string& out) {
  while (buffer_.size() < n)
    if (!fill()) return false;
  out = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return true;
}

// head keeps the CRLF of the last header line (end + 2), so the loop below finds a CRLF after
// every line. Removing end + 4 bytes also drops the blank line, which leaves the body at the front
// of buffer_.
HttpResponse RawConnection::readResponse(bool withBody) {
  HttpResponse r;
  size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return r;
  std::string head = buffer_.substr(0, end + 2);
  buffer_.erase(0, end + 4);

  size_t eol = head.find("\r\n");
  std::string statusLine = head.substr(0, eol);
  // In "HTTP/1.1 204 No Content" the code starts at offset 9. A length of 12 guarantees its three
  // digits, and atoi stops at the following space.
  if (statusLine.rfind("HTTP/1.", 0) != 0 || statusLine.size() < 12) return r;
  int status = std::atoi(statusLine.c_str() + 9);
  for (size_t pos = eol + 2; pos < head.size();) {
    size_t next = head.find("\r\n", pos);
    std::string line = head.substr(pos, next - pos);
    pos = next + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    r.headers.emplace_back(lowerCase(line.substr(0, colon)), value);
  }
  // Without Content-Length, atoll("") gives 0 and the body is empty. status is set only after a
  // complete read, so a short body leaves it at 0.
  if (withBody) {
    size_t length = size_t(std::atoll(r.header("content-length").c_str()));
    if (!take(length, r.body)) return r;
  }
  r.status = status;
  return r;
}

// Bytes already buffered mean the peer did send more, so the answer is false. Otherwise it waits
// up to kTimeoutMs; recv returning 0 or an error means closed.
bool RawConnection::closedByPeer() {
  if (!buffer_.empty()) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, kTimeoutMs) <= 0) return false;
  char c;
  return ::recv(fd_, &c, 1, 0) <= 0;
}

// A zero timeout means no waiting. MSG_PEEK leaves a pending byte in the socket for later reads.
bool RawConnection::closedAlready() {
  if (!buffer_.empty()) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
}

// The length goes in 7 bits below 126, after a marker of 126 as 16 bits, or after 127 as 64 bits
// big-endian. For example, 300 bytes give 0xFE 0x01 0x2C. The 0x80 bit marks the frame masked, as
// client frames must be.
bool RawConnection::sendText(std::string_view text) {
  std::string frame;
  frame += char(0x81);  // FIN, text
  size_t n = text.size();
  if (n < 126) {
    frame += char(0x80 | n);
  } else if (n < 65536) {
    frame += char(0x80 | 126);
    frame += char(n >> 8);
    frame += char(n & 0xff);
  } else {
    frame += char(0x80 | 127);
    for (int i = 7; i >= 0; --i) frame += char((uint64_t(n) >> (8 * i)) & 0xff);
  }
  // One generator shared by all calls. Each payload byte i is XORed with mask[i % 4].
  static std::mt19937 rng{std::random_device{}()};
  char mask[4];
  for (char& m : mask) m = char(rng());
  frame.append(mask, 4);
  for (size_t i = 0; i < n; ++i) frame += char(text[i] ^ mask[i % 4]);
  return send(frame);
}

// Joins data frames until FIN. The opcode comes from the first frame, because continuations carry
// 0. A close frame (8) is returned at once with its payload; other control frames are dropped.
std::optional<std::pair<int, std::string>> RawConnection::readMessage() {
  int opcode = -1;
  std::string message;
  for (;;) {
    std::string h;
    if (!take(2, h)) return std::nullopt;
    bool fin = h[0] & 0x80;
    int op = h[0] & 0x0f;
    bool masked = h[1] & 0x80;
    uint64_t len = uint8_t(h[1]) & 0x7f;
    // 126 means a 2-byte length follows and 127 means an 8-byte one, both big-endian.
    if (len >= 126) {
      std::string ext;
      if (!take(len == 126 ? 2 : 8, ext)) return std::nullopt;
      len = 0;
      for (unsigned char c : ext) len = (len << 8) | c;
    }
    std::string mask, payload;
    if (masked && !take(4, mask)) return std::nullopt;
    if (!take(size_t(len), payload)) return std::nullopt;
    if (masked)
      for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ mask[i % 4]);
    if (op >= 8) {  // control frames may come between fragments
      if (op == 8) return std::make_pair(op, payload);
      continue;
    }
    if (opcode < 0) opcode = op;
    message += payload;
    if (fin) return std::make_pair(opcode, message);
  }
}

// The connection closes when c leaves scope. A failed connect or send yields a default response
// with status 0.
HttpResponse httpExchange(int port, std::string_view raw, bool withBody) {
  RawConnection c("127.0.0.1", port);
  if (!c.connected() || !c.send(raw)) return {};
  return c.readResponse(withBody);
}

}  // namespace oc::testing
