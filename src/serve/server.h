// The loopback server: the embedded page over HTTP and the bridge over a
// WebSocket at /bridge, both behind the access guard. Lives on the Qt thread;
// calls run on the dispatcher's workers and their answers come back here.
//
// Anyone on this machine can connect, token or not, so what a connection may hold
// is bounded: connections per client address and in total are capped, and a plain
// HTTP connection (which has shown no token) makes way for a newcomer when a cap
// is reached, oldest first, and is dropped when it sends nothing for a few seconds.
// Bridge connections hold the token; they are capped but never made to make way.
#pragma once

// The project's headers come before Qt's: Qt defines `emit` as a macro, and
// EventHub has a member of that name.
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "serve/guard.h"

#include <QObject>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;
class QTcpSocket;

namespace oc {

class WebSocketConnection;

struct ServeLimits {
  size_t perClient = 32;  // connections from one address
  size_t total = 64;      // connections of any kind
  size_t bridges = 16;    // of them, open bridges
};

class LoopbackServer : public QObject {
 public:
  LoopbackServer(std::string token, Dispatcher& dispatcher, EventHub& events, ServeLimits limits = {});
  ~LoopbackServer() override;

  // Listens on 127.0.0.1 at `port` (0: any free port). On failure, the reason.
  std::optional<std::string> listen(int port);
  int port() const { return port_; }

  const AccessGuard& guard() const { return *guard_; }
  // False when the bridge cap is reached and no further bridge may open.
  bool bridgeRoom() const;
  // Takes over a socket whose WebSocket handshake has been answered.
  void upgrade(QTcpSocket* socket);

 private:
  struct Client;
  class Outbox;
  struct Tracked {
    QTcpSocket* socket;
    std::string address;
    bool bridge = false;
  };

  void acceptConnections();
  // Rests the listening socket after a failed accept and frees a descriptor.
  void pauseAccepting();
  // Makes room for one more connection from `address`; false when none can be made.
  bool makeRoom(const std::string& address);
  bool evictOldestHttp(const std::string* address);
  void untrack(QTcpSocket* socket);
  void removeClient(WebSocketConnection* ws);
  void broadcast(const std::string& message);

  std::string token_;
  Dispatcher& dispatcher_;
  EventHub& events_;
  ServeLimits limits_;
  std::unique_ptr<AccessGuard> guard_;
  // Our own accept loop rather than QTcpServer's: after a failed accept (no
  // descriptor left) that one either stops accepting for good or spins on the
  // error, depending on how the error is classed.
  int listenFd_ = -1;
  int port_ = 0;
  QSocketNotifier* acceptNotifier_ = nullptr;
  std::list<Tracked> tracked_;  // every open connection, oldest first
  std::vector<std::unique_ptr<Client>> clients_;
  int listener_ = 0;
};

}  // namespace oc
