#include "serve/http_session.h"

#include "app/page_assets.h"
#include "serve/http_request.h"
#include "serve/server.h"  // before Qt's headers, see there
#include "serve/page_policy.h"
#include "serve/websocket.h"

#include <QTcpSocket>
#include <QTimer>

namespace oc {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A browser's request heads are a few hundred bytes; this leaves room for long
// cookies and still bounds what a stranger can make us hold.
constexpr size_t kMaxHead = 16 * 1024;
constexpr qint64 kReadBuffer = 64 * 1024;
// A head must arrive, and a kept-alive connection must be used again, within this.
// Until it asks for the bridge a connection has shown no token, so it is not kept
// waiting long: a browser opens a new one when it needs one.
constexpr int kIdleMs = 3'000;

bool hasBody(const HttpRequest& r) {
  if (!r.values("transfer-encoding").empty()) return true;
  for (std::string_view v : r.values("content-length"))
    if (v.find_first_not_of('0') != std::string_view::npos) return true;
  return false;
}

class HttpSession : public QObject {
 public:
  HttpSession(QTcpSocket* socket, LoopbackServer& server) : QObject(socket), socket_(socket), server_(server) {
    socket_->setReadBufferSize(kReadBuffer);
    timer_.setSingleShot(true);
    timer_.setInterval(kIdleMs);
    connect(&timer_, &QTimer::timeout, this, [this] { socket_->abort(); });
    connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadable(); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { socket_->deleteLater(); });
    timer_.start();
    if (socket_->bytesAvailable() > 0) onReadable();
  }

 private:
  void onReadable() {
    while (socket_->bytesAvailable() > 0) {
      if (closing_) {
        socket_->readAll();  // the answer is out; what follows is not read
        return;
      }
      QByteArray data = socket_->peek(qint64(kMaxHead) + 1);
      ParsedHead head = parseRequestHead(std::string_view(data.constData(), size_t(data.size())), kMaxHead);
      switch (head.status) {
        case HeadStatus::Incomplete: return;
        case HeadStatus::TooLarge: refuse(431, "Anfrage zu groß"); return;
        case HeadStatus::Malformed: refuse(400, "ungültige Anfrage"); return;
        case HeadStatus::Complete: break;
      }
      if (!answer(head)) return;
    }
  }

  // Answers one complete request; false when the connection is no longer ours
  // to read (closing, or handed over).
  bool answer(const ParsedHead& head) {
    const HttpRequest& req = head.request;
    bool headOnly = req.method == "HEAD";
    bool bridge = req.path() == "/bridge";
    // The guard comes first: a refused request learns nothing else about us.
    AccessGuard::Verdict verdict = server_.guard().check(req, bridge);
    if (!verdict.allowed) return refuse(403, "Zugriff verweigert: " + verdict.reason, headOnly);
    if (req.method != "GET" && !headOnly) return refuse(405, "nur GET und HEAD", false, {{"Allow", "GET, HEAD"}});
    if (hasBody(req)) return refuse(400, "Anfragen mit Inhalt werden nicht angenommen", headOnly);
    if (bridge) return upgrade(head);

    socket_->skip(qint64(head.size));
    bool keepAlive = req.wantsKeepAlive();
    std::string response;
    if (const PageAsset* asset = findPageAsset(req.path())) {
      Headers headers{{"Content-Type", std::string(asset->mime)}};
      if (asset->mime.starts_with("text/html")) headers.emplace_back("Content-Security-Policy", servedPagePolicy(server_.port()));
      response = buildResponse(200, headers, asset->data, !headOnly, keepAlive);
    } else {
      response = buildResponse(404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Nicht gefunden\n", !headOnly,
                               keepAlive);
    }
    socket_->write(response.data(), qint64(response.size()));
    if (!keepAlive) {
      closeAfterWrite();
      return false;
    }
    timer_.start();
    return true;
  }

  // The WebSocket handshake of the bridge, answered here so that the 101 carries
  // our headers and nothing of the request (no Origin) is echoed.
  bool upgrade(const ParsedHead& head) {
    const HttpRequest& req = head.request;
    if (req.method != "GET" || !req.headerHasToken("upgrade", "websocket") ||
        !req.headerHasToken("connection", "upgrade"))
      return refuse(426, "nur über WebSocket", req.method == "HEAD", {{"Upgrade", "websocket"}});
    auto versions = req.values("sec-websocket-version");
    if (versions.size() != 1 || versions[0] != "13")
      return refuse(426, "WebSocket-Version 13 erwartet", false, {{"Sec-WebSocket-Version", "13"}});
    auto keys = req.values("sec-websocket-key");
    if (keys.size() != 1 || !validWebSocketKey(keys[0])) return refuse(400, "ungültiger WebSocket-Schlüssel");
    if (!server_.bridgeRoom()) return refuse(503, "zu viele Verbindungen");

    socket_->skip(qint64(head.size));
    std::string response = buildUpgradeResponse(webSocketAccept(keys[0]));
    socket_->write(response.data(), qint64(response.size()));
    handOver();
    return false;
  }

  bool refuse(int status, const std::string& text, bool headOnly = false, Headers headers = {}) {
    socket_->readAll();
    headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    std::string response = buildResponse(status, headers, text + "\n", !headOnly, false);
    socket_->write(response.data(), qint64(response.size()));
    closeAfterWrite();
    return false;
  }

  void closeAfterWrite() {
    closing_ = true;
    timer_.start();  // a peer that never reads its answer is cut off all the same
    socket_->disconnectFromHost();
  }

  // What follows the handshake in the socket is the bridge's.
  void handOver() {
    timer_.stop();
    QObject::disconnect(socket_, nullptr, this, nullptr);
    server_.upgrade(socket_);
    deleteLater();
  }

  QTcpSocket* socket_;
  LoopbackServer& server_;
  QTimer timer_;
  bool closing_ = false;
};

}  // namespace

void serveHttp(QTcpSocket* socket, LoopbackServer& server) { new HttpSession(socket, server); }

}  // namespace oc
