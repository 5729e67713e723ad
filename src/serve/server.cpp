#include "serve/server.h"

#include "serve/http_session.h"
#include "serve/loopback_socket.h"
#include "serve/websocket.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace oc {
namespace {

// After a failed accept (no descriptor left) the listening socket rests this long
// before it accepts again, instead of spinning on the same error.
constexpr int kAcceptRetryMs = 100;

}  // namespace

// Where a worker thread leaves the answer for one bridge. The answer is posted to
// the connection's thread while the lock is held, and the lock is taken again
// before the connection goes, so a worker never posts to a connection that is
// gone; an answer for a closed connection is dropped.
class LoopbackServer::Outbox {
 public:
  explicit Outbox(WebSocketConnection* ws) : ws_(ws) {}

  void post(std::string text) {
    std::lock_guard lock(mu_);
    if (!ws_) return;
    WebSocketConnection* ws = ws_;
    QMetaObject::invokeMethod(ws, [ws, text = std::move(text)] { ws->sendText(text); }, Qt::QueuedConnection);
  }

  void close() {
    std::lock_guard lock(mu_);
    ws_ = nullptr;
  }

 private:
  std::mutex mu_;
  WebSocketConnection* ws_;
};

struct LoopbackServer::Client {
  WebSocketConnection* ws;
  std::shared_ptr<Outbox> outbox;
};

LoopbackServer::LoopbackServer(std::string token, Dispatcher& dispatcher, EventHub& events, ServeLimits limits)
    : token_(std::move(token)), dispatcher_(dispatcher), events_(events), limits_(limits) {
  // Called under the hub's lock, so the events are posted in the order they
  // were emitted; one receiver (this object) keeps that order on delivery.
  listener_ = events_.attach([this](const std::string& message) {
    QMetaObject::invokeMethod(this, [this, message] { broadcast(message); }, Qt::QueuedConnection);
  });
}

LoopbackServer::~LoopbackServer() {
  // After detach returns no listener runs any more; events already posted to
  // this object are discarded with it.
  events_.detach(listener_);
  delete acceptNotifier_;
  if (listenFd_ >= 0) closeSocket(listenFd_);
  for (auto& c : clients_) c->outbox->close();
  clients_.clear();
  std::list<Tracked> open;
  open.swap(tracked_);
  for (auto& t : open) {
    QObject::disconnect(t.socket, nullptr, this, nullptr);
    t.socket->abort();
    delete t.socket;
  }
}

std::optional<std::string> LoopbackServer::listen(int port) {
  if (port < 0 || port > 65535) return "ungültiger Port " + std::to_string(port);
  std::string why;
  int bound = 0;
  int fd = listenOnLoopback(port, bound, why);
  if (fd < 0) return why;
  listenFd_ = fd;
  port_ = bound;
  acceptNotifier_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
  connect(acceptNotifier_, &QSocketNotifier::activated, this, [this] { acceptConnections(); });
  guard_ = std::make_unique<AccessGuard>(token_, port_);
  return std::nullopt;
}

void LoopbackServer::acceptConnections() {
  for (;;) {
    bool exhausted = false;
    int fd = acceptWaiting(listenFd_, exhausted);
    if (fd < 0) {
      if (exhausted) pauseAccepting();  // out of descriptors or memory
      return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(qintptr(fd))) {
      closeSocket(fd);
      delete socket;
      continue;
    }
    std::string address = socket->peerAddress().toString().toStdString();
    if (!makeRoom(address)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    tracked_.push_back({socket, std::move(address), false});
    connect(socket, &QObject::destroyed, this, [this, socket] { untrack(socket); });
    serveHttp(socket, *this);
  }
}

void LoopbackServer::pauseAccepting() {
  // The waiting connection stays in the kernel's queue. The oldest plain
  // connection makes way (the newest may hold a request not read yet), and
  // accepting starts again shortly instead of failing on the spot over and over.
  acceptNotifier_->setEnabled(false);
  if (tracked_.size() > 1) evictOldestHttp(nullptr);
  QTimer::singleShot(kAcceptRetryMs, this, [this] {
    acceptNotifier_->setEnabled(true);
    acceptConnections();
  });
}

bool LoopbackServer::makeRoom(const std::string& address) {
  size_t fromClient = size_t(std::count_if(tracked_.begin(), tracked_.end(),
                                           [&](const Tracked& t) { return t.address == address; }));
  if (fromClient >= limits_.perClient && !evictOldestHttp(&address)) return false;
  if (tracked_.size() >= limits_.total && !evictOldestHttp(nullptr)) return false;
  return true;
}

bool LoopbackServer::evictOldestHttp(const std::string* address) {
  auto it = std::find_if(tracked_.begin(), tracked_.end(),
                         [&](const Tracked& t) { return !t.bridge && (!address || t.address == *address); });
  if (it == tracked_.end()) return false;
  QTcpSocket* socket = it->socket;
  tracked_.erase(it);
  socket->abort();  // its session deletes it
  return true;
}

void LoopbackServer::untrack(QTcpSocket* socket) {
  auto it = std::find_if(tracked_.begin(), tracked_.end(), [socket](const Tracked& t) { return t.socket == socket; });
  if (it != tracked_.end()) tracked_.erase(it);
}

bool LoopbackServer::bridgeRoom() const {
  return size_t(std::count_if(tracked_.begin(), tracked_.end(), [](const Tracked& t) { return t.bridge; })) <
         limits_.bridges;
}

void LoopbackServer::upgrade(QTcpSocket* socket) {
  auto it = std::find_if(tracked_.begin(), tracked_.end(), [socket](const Tracked& t) { return t.socket == socket; });
  if (it != tracked_.end()) it->bridge = true;
  auto* ws = new WebSocketConnection(socket, dispatcher_.limits().maxMessageBytes);
  auto client = std::make_unique<Client>(Client{ws, std::make_shared<Outbox>(ws)});
  // Only hand the text on: it is read on a worker of the dispatcher.
  ws->onText([this, outbox = client->outbox](std::string text) {
    dispatcher_.handle(std::move(text), [outbox](std::string answer) { outbox->post(std::move(answer)); });
  });
  connect(socket, &QTcpSocket::disconnected, this, [this, ws, socket] {
    removeClient(ws);
    socket->deleteLater();
  });
  clients_.push_back(std::move(client));
  if (socket->state() != QAbstractSocket::ConnectedState) {
    removeClient(ws);
    socket->deleteLater();
  }
}

void LoopbackServer::removeClient(WebSocketConnection* ws) {
  auto it = std::find_if(clients_.begin(), clients_.end(), [ws](const auto& c) { return c->ws == ws; });
  if (it == clients_.end()) return;
  (*it)->outbox->close();
  clients_.erase(it);
}

void LoopbackServer::broadcast(const std::string& message) {
  for (auto& c : clients_) c->ws->sendText(message);
}

}  // namespace oc
