// A small blocking client over POSIX sockets for tests that talk to a server at
// the byte level: raw HTTP/1.1 requests and responses, and WebSocket frames
// (client side, masked) once a connection has been upgraded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oc::testing {

struct HttpResponse {
  int status = 0;  // 0 when no complete response arrived
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case
  std::string body;

  // The first value of header `name` (lower-case), or "".
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

class RawConnection {
 public:
  // Connects to ip:port (IPv4 or IPv6 literal), from the address `from` when one
  // is given; see connected() and error().
  RawConnection(const std::string& ip, int port, const std::string& from = "");
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  int error() const { return error_; }  // errno of a failed connect

  bool send(std::string_view data);
  // Reads one response. The body is read by Content-Length unless `withBody`
  // is false (the answer to HEAD, or 101).
  HttpResponse readResponse(bool withBody = true);
  // True when the peer closes the connection without sending anything more.
  bool closedByPeer();
  // True when the peer has closed or reset the connection already (no waiting).
  bool closedAlready();

  // Sends `text` as one masked text frame.
  bool sendText(std::string_view text);
  // Reads one whole message (continuation frames joined): opcode and payload.
  std::optional<std::pair<int, std::string>> readMessage();

 private:
  bool fill();  // reads more into buffer_; false on end, error or timeout
  bool take(size_t n, std::string& out);

  int fd_ = -1;
  int error_ = 0;
  std::string buffer_;
};

// Sends `raw` on a fresh connection to 127.0.0.1:port and reads one response.
HttpResponse httpExchange(int port, std::string_view raw, bool withBody = true);

}  // namespace oc::testing
