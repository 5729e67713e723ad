#include "serve/server.h"

#include "serve/http_session.h"

#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

namespace oc {
namespace {

// Large enough for any call the page makes (a whole text file's lines), small
// enough that a runaway frame cannot take all memory.
constexpr quint64 kMaxMessage = 256ull * 1024 * 1024;

}  // namespace

void CallsInFlight::begin() {
  std::lock_guard lock(mu_);
  ++count_;
}

void CallsInFlight::end() {
  std::lock_guard lock(mu_);
  if (--count_ == 0) idle_.notify_all();
}

bool CallsInFlight::waitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, limit, [this] { return count_ == 0; });
}

// Where a worker thread leaves the answer for one WebSocket. The answer is posted
// to the socket's thread while the lock is held, and the lock is taken again
// before the socket goes, so a worker never posts to a socket that is gone; an
// answer for a closed socket is dropped.
class LoopbackServer::Outbox {
 public:
  explicit Outbox(QWebSocket* ws) : ws_(ws) {}

  void post(std::string text) {
    std::lock_guard lock(mu_);
    if (!ws_) return;
    QWebSocket* ws = ws_;
    QMetaObject::invokeMethod(
        ws, [ws, text = std::move(text)] { ws->sendTextMessage(QString::fromStdString(text)); },
        Qt::QueuedConnection);
  }

  void close() {
    std::lock_guard lock(mu_);
    ws_ = nullptr;
  }

 private:
  std::mutex mu_;
  QWebSocket* ws_;
};

struct LoopbackServer::Client {
  QWebSocket* ws;
  std::shared_ptr<Outbox> outbox;
};

LoopbackServer::LoopbackServer(std::string token, Dispatcher& dispatcher, EventHub& events,
                               std::shared_ptr<CallsInFlight> calls)
    : token_(std::move(token)),
      dispatcher_(dispatcher),
      events_(events),
      calls_(std::move(calls)),
      ws_(QStringLiteral("orlith-commander"), QWebSocketServer::NonSecureMode) {
  connect(&tcp_, &QTcpServer::newConnection, this, [this] { acceptHttp(); });
  connect(&ws_, &QWebSocketServer::newConnection, this, [this] { acceptWebSockets(); });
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
  tcp_.close();
  for (auto& c : clients_) {
    c->outbox->close();
    QObject::disconnect(c->ws, nullptr, this, nullptr);
    c->ws->abort();
    delete c->ws;
  }
  clients_.clear();
}

std::optional<std::string> LoopbackServer::listen(int port) {
  if (port < 0 || port > 65535) return "ungültiger Port " + std::to_string(port);
  if (!tcp_.listen(QHostAddress::LocalHost, quint16(port))) return tcp_.errorString().toStdString();
  guard_ = std::make_unique<AccessGuard>(token_, tcp_.serverPort());
  return std::nullopt;
}

void LoopbackServer::acceptHttp() {
  while (QTcpSocket* socket = tcp_.nextPendingConnection()) serveHttp(socket, *this);
}

void LoopbackServer::upgrade(QTcpSocket* socket) { ws_.handleConnection(socket); }

void LoopbackServer::acceptWebSockets() {
  while (QWebSocket* ws = ws_.nextPendingConnection()) {
    ws->setParent(this);
    if (ws->state() != QAbstractSocket::ConnectedState) {
      ws->deleteLater();
      continue;
    }
    ws->setMaxAllowedIncomingMessageSize(kMaxMessage);
    ws->setMaxAllowedIncomingFrameSize(kMaxMessage);
    auto client = std::make_unique<Client>(Client{ws, std::make_shared<Outbox>(ws)});
    connect(ws, &QWebSocket::textMessageReceived, this, [this, outbox = client->outbox](const QString& text) {
      calls_->begin();
      dispatcher_.handle(text.toStdString(), [outbox, calls = calls_](std::string answer) {
        outbox->post(std::move(answer));
        calls->end();
      });
    });
    // The protocol is text only.
    connect(ws, &QWebSocket::binaryMessageReceived, this,
            [ws] { ws->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported); });
    connect(ws, &QWebSocket::disconnected, this, [this, ws] { removeClient(ws); });
    clients_.push_back(std::move(client));
  }
}

void LoopbackServer::removeClient(QWebSocket* ws) {
  auto it = std::find_if(clients_.begin(), clients_.end(), [ws](const auto& c) { return c->ws == ws; });
  if (it == clients_.end()) return;
  (*it)->outbox->close();
  clients_.erase(it);
  ws->deleteLater();
}

void LoopbackServer::broadcast(const std::string& message) {
  if (clients_.empty()) return;
  QString text = QString::fromStdString(message);
  for (auto& c : clients_) c->ws->sendTextMessage(text);
}

}  // namespace oc
