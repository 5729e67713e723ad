// A small HTTP/1.1 server on 127.0.0.1 for tests of code that talks to web services
// (the update feed, the AI service): each request is handed to a function of the
// test, which answers it. One connection, one request; every answer closes.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace oc::testing {

struct ServedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case
  std::string body;

  std::string header(const std::string& lowerName) const;
};

struct ServedAnswer {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra ones
  std::chrono::milliseconds delay{0};  // wait before answering (a slow or hanging server)
};

class LocalHttpServer {
 public:
  using Handler = std::function<ServedAnswer(const ServedRequest&)>;

  explicit LocalHttpServer(Handler handler);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string url(const std::string& path = "/") const;
  // Every request served so far, in order of arrival.
  std::vector<ServedRequest> requests() const;

 private:
  void acceptLoop();
  void serve(int fd);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<ServedRequest> seen_;
};

// A loopback port on which nothing listens (bound, then released).
int unusedLoopbackPort();

}  // namespace oc::testing
