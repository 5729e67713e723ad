/*
 * A loopback HTTP server for tests. The constructor binds an ephemeral port and starts an acceptor
 * thread. Each accepted socket gets its own worker thread running serve(). serve() parses one
 * request, records it in seen_ under mu_, and asks the handler for an answer. It then waits out
 * any delay and writes a response that closes the connection. stopping_ is shared by all threads
 * and lets the destructor end the loops and join them.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace oc::testing {

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Any status not listed gets the generic phrase "Status".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Port 0 lets the kernel pick a free port, and getsockname then reports which one.
int bindLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

std::string ServedRequest::header(const std::string& lowerName) const {
  for (const auto& [n, v] : headers)
    if (n == lowerName) return v;
  return {};
}

// Listening starts before the thread, so port() is usable at once, and early connects queue in the
// backlog of 16.
LocalHttpServer::LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = bindLoopback(port_);
  ::listen(listenFd_, 16);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// stopping_ is set first and shutdown wakes the acceptor's poll. The acceptor is joined before
// workers_ is taken, so no worker is added afterwards. Workers are joined outside mu_ because
// serve() locks mu_ to record its request.
LocalHttpServer::~LocalHttpServer() {
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listenFd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard g(mu_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string LocalHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ServedRequest> LocalHttpServer::requests() const {
  std::lock_guard g(mu_);
  return seen_;
}

// The 100 ms poll lets the loop notice stopping_ promptly.
void LocalHttpServer::acceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard g(mu_);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

// Each wait for data is bounded by 5 s. A client that never finishes its header gets the socket
// closed, with no record and no handler call.
void LocalHttpServer::serve(int fd) {
  std::string in;
  char buf[8192];
  auto readMore = [&] {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    in.append(buf, size_t(n));
    return true;
  };
  size_t headEnd;
  while ((headEnd = in.find("\r\n\r\n")) == std::string::npos)
    if (!readMore()) {
      ::close(fd);
      return;
    }
  ServedRequest rq;
  std::string head = in.substr(0, headEnd);
  size_t lineEnd = head.find("\r\n");
  std::string first = head.substr(0, lineEnd);
  // For "GET /a?b=1 HTTP/1.1" the target is taken between the first and the last space, giving
  // "/a?b=1".
  size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
  rq.method = first.substr(0, sp1);
  rq.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    if (size_t colon = line.find(':'); colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      rq.headers.emplace_back(lower(line.substr(0, colon)), value);
    }
    pos = end + 2;
  }
  size_t want = 0;
  if (auto cl = rq.header("content-length"); !cl.empty()) want = std::stoul(cl);
  in.erase(0, headEnd + 4);
  // Reads until Content-Length bytes are in or a read fails; a short body is stored as far as it
  // came.
  while (in.size() < want && readMore()) {
  }
  rq.body = in.substr(0, want);
  {
    std::lock_guard g(mu_);
    seen_.push_back(rq);
  }

  ServedAnswer answer = handler_(rq);
  // A delayed answer still ends promptly when the server is torn down.
  for (auto waited = std::chrono::milliseconds(0); waited < answer.delay && !stopping_;
       waited += std::chrono::milliseconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Content-Length always comes from the body. Connection: close matches serving one request per
  // connection.
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
  out += "Content-Type: " + answer.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  for (const auto& [n, v] : answer.headers) out += n + ": " + v + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += answer.body;
  // Partial sends are continued; an error ends the write silently.
  for (size_t sent = 0; sent < out.size();) {
    ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// Binds and then releases, so the port was free at that moment and nothing listens on it
// afterwards.
int unusedLoopbackPort() {
  int port = 0;
  int fd = bindLoopback(port);
  ::close(fd);
  return port;
}

}  // namespace oc::testing
