/*
 * Opens the non-blocking, close-on-exec loopback listener and accepts connections from it.
 * listenOnLoopback binds, listens and reads back the bound port, and acceptWaiting retries accepts
 * that were interrupted or aborted.
 */
#include "serve/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace oc {

int listenOnLoopback(int port, int& boundPort, std::string& why) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uint16_t(port));
  socklen_t len = sizeof addr;
  // getsockname reads back the port that the system chose when port is 0.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    why = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  boundPort = ntohs(addr.sin_port);
  return fd;
}

int acceptWaiting(int listenFd, bool& exhausted) {
  exhausted = false;
  for (;;) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // EAGAIN means the queue is empty; any other error, such as running out of descriptors, sets
    // exhausted.
    exhausted = errno != EAGAIN && errno != EWOULDBLOCK;
    return -1;
  }
}

void closeSocket(int fd) { ::close(fd); }

}  // namespace oc
