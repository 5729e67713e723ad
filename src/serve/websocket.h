// The server side of the WebSocket protocol (RFC 6455) on a connection whose
// handshake we answered ourselves, so that the 101 answer carries exactly the
// headers we choose. Text messages only; a message larger than the limit closes
// the connection before its bytes are held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <QObject>

class QTcpSocket;

namespace oc {

// The accept value of the handshake for the client's Sec-WebSocket-Key.
std::string webSocketAccept(std::string_view key);
// True for a Sec-WebSocket-Key of the standard's form: 16 bytes in Base64.
bool validWebSocketKey(std::string_view key);

class WebSocketConnection : public QObject {
 public:
  // Takes over `socket` (it becomes the socket's child); bytes already waiting in
  // it are read as frames.
  WebSocketConnection(QTcpSocket* socket, size_t maxMessage);

  QTcpSocket* socket() const { return socket_; }

  // Called for every complete text message, on the socket's thread.
  void onText(std::function<void(std::string)> handler) { onText_ = std::move(handler); }

  void sendText(std::string_view text);
  // Sends a close frame with `code` and ends the connection once it is out.
  void close(uint16_t code);

  // Close codes of the standard.
  static constexpr uint16_t kNormal = 1000;
  static constexpr uint16_t kProtocolError = 1002;
  static constexpr uint16_t kUnsupportedData = 1003;
  static constexpr uint16_t kTooBig = 1009;

 private:
  void readFrames();
  void sendFrame(uint8_t opcode, std::string_view payload);

  QTcpSocket* socket_;
  size_t maxMessage_;
  std::function<void(std::string)> onText_;
  std::string in_;         // received bytes not yet taken as frames
  std::string message_;    // the fragments of the message being received
  int messageOpcode_ = 0;  // 1 text, 2 binary, 0 while none is open
  bool closing_ = false;
};

}  // namespace oc
