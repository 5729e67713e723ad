// The loopback server: the embedded page over HTTP and the bridge over a
// WebSocket at /bridge, both behind the access guard. Lives on the Qt thread;
// calls run on the dispatcher's workers and their answers come back here.
#pragma once

// The project's headers come before Qt's: Qt defines `emit` as a macro, and
// EventHub has a member of that name.
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "serve/guard.h"

#include <QObject>
#include <QTcpServer>
#include <QWebSocketServer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QTcpSocket;
class QWebSocket;

namespace oc {

// Counts the calls that have not answered yet; it outlives the server so the
// shutdown can wait for the workers without waiting forever.
class CallsInFlight {
 public:
  void begin();
  void end();
  // True when every call has answered within `limit`.
  bool waitIdle(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int count_ = 0;
};

class LoopbackServer : public QObject {
 public:
  LoopbackServer(std::string token, Dispatcher& dispatcher, EventHub& events, std::shared_ptr<CallsInFlight> calls);
  ~LoopbackServer() override;

  // Listens on 127.0.0.1 at `port` (0: any free port). On failure, the reason.
  std::optional<std::string> listen(int port);
  int port() const { return tcp_.serverPort(); }

  const AccessGuard& guard() const { return *guard_; }
  // Takes over a socket whose WebSocket request passed the guard; its bytes are
  // still unread.
  void upgrade(QTcpSocket* socket);

 private:
  struct Client;
  class Outbox;

  void acceptHttp();
  void acceptWebSockets();
  void removeClient(QWebSocket* ws);
  void broadcast(const std::string& message);

  std::string token_;
  Dispatcher& dispatcher_;
  EventHub& events_;
  std::shared_ptr<CallsInFlight> calls_;
  std::unique_ptr<AccessGuard> guard_;
  QTcpServer tcp_;
  QWebSocketServer ws_;
  std::vector<std::unique_ptr<Client>> clients_;
  int listener_ = 0;
};

}  // namespace oc
