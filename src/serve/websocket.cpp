/*
 * Runs the WebSocket framing after the handshake: readFrames collects socket bytes in in_, parses
 * each whole frame, unmasks it, answers pings, joins fragments in message_ and passes each
 * finished text message to onText_. sendFrame writes each message as one unmasked frame, and after
 * close, closing_ drops further reads and sends.
 */
#include "serve/websocket.h"

#include <QCryptographicHash>
#include <QTcpSocket>

namespace oc {
namespace {

constexpr uint8_t kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA;

bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string webSocketAccept(std::string_view key) {
  // The key with the standard's fixed suffix appended; its SHA-1 in Base64 is the value the client
  // checks.
  QByteArray text = QByteArray(key.data(), qsizetype(key.size())) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  return QCryptographicHash::hash(text, QCryptographicHash::Sha1).toBase64().toStdString();
}

bool validWebSocketKey(std::string_view key) {
  // 16 bytes are 22 Base64 digits and "==".
  if (key.size() != 24 || !key.ends_with("==")) return false;
  for (size_t i = 0; i < 22; ++i)
    if (!isBase64Char(key[i])) return false;
  return true;
}

WebSocketConnection::WebSocketConnection(QTcpSocket* socket, size_t maxMessage)
    : QObject(socket), socket_(socket), maxMessage_(maxMessage) {
  connect(socket_, &QTcpSocket::readyRead, this, [this] { readFrames(); });
  // Queued, not called now: the caller sets onText after construction, so bytes that came with the
  // handshake are parsed only once a handler can take them.
  if (socket_->bytesAvailable() > 0) QMetaObject::invokeMethod(this, [this] { readFrames(); }, Qt::QueuedConnection);
}

void WebSocketConnection::sendText(std::string_view text) {
  if (!closing_) sendFrame(kText, text);
}

void WebSocketConnection::close(uint16_t code) {
  if (closing_) return;
  // The code goes big-endian: 1002 becomes 0x03, 0xEA.
  char payload[2] = {char(code >> 8), char(code & 0xff)};
  sendFrame(kClose, std::string_view(payload, 2));
  // Set after the frame goes out, so sendText and reads are dropped from here on; the cleared
  // buffers also make readFrames skip its final erase.
  closing_ = true;
  in_.clear();
  message_.clear();
  socket_->disconnectFromHost();
}

void WebSocketConnection::sendFrame(uint8_t opcode, std::string_view payload) {
  // The header, then the payload as it is: the socket buffers both, and a large
  // answer is not copied once more on its way.
  std::string frame;
  frame += char(0x80 | opcode);  // always one whole frame
  uint64_t n = payload.size();
  // The length takes 7 bits, or 126 plus 16 bits, or 127 plus 64 bits: 300 bytes give 126, 0x01,
  // 0x2C.
  if (n < 126) {
    frame += char(n);
  } else if (n <= 0xffff) {
    frame += char(126);
    frame += char(n >> 8);
    frame += char(n & 0xff);
  } else {
    frame += char(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += char((n >> shift) & 0xff);
  }
  if (payload.size() < 4096) {
    frame += payload;
    socket_->write(frame.data(), qint64(frame.size()));
    return;
  }
  socket_->write(frame.data(), qint64(frame.size()));
  socket_->write(payload.data(), qint64(payload.size()));
}

void WebSocketConnection::readFrames() {
  if (closing_) {
    socket_->readAll();
    return;
  }
  QByteArray data = socket_->readAll();
  // in_ may start with a partial frame from the last read; pos tracks the whole frames taken, and
  // they are erased once at the end.
  in_.append(data.constData(), size_t(data.size()));
  size_t pos = 0;
  while (!closing_) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(in_[pos + i]); };
    size_t have = in_.size() - pos;
    // A break keeps the partial frame in in_ for the next read.
    if (have < 2) break;
    bool fin = byte(0) & 0x80;
    uint8_t opcode = byte(0) & 0x0f;
    uint64_t length = byte(1) & 0x7f;
    size_t head = 2;
    // No extensions were agreed, so no reserved bit may be set; a client masks
    // every frame.
    if ((byte(0) & 0x70) || !(byte(1) & 0x80)) return close(kProtocolError);
    if (length == 126) {
      if (have < 4) break;
      length = (uint64_t(byte(2)) << 8) | byte(3);
      head = 4;
    } else if (length == 127) {
      if (have < 10) break;
      length = 0;
      for (size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
      head = 10;
    }
    bool control = opcode & 0x8;
    if (control) {
      if (!fin || length > 125 || (opcode != kClose && opcode != kPing && opcode != kPong))
        return close(kProtocolError);
    } else {
      // A continuation needs an open message; a new text or binary frame needs none open, and data
      // opcodes above 2 are refused.
      if (opcode == kContinuation ? messageOpcode_ == 0 : (messageOpcode_ != 0 || opcode > kBinary))
        return close(kProtocolError);
      // Refused from the announced length, before the payload is held.
      if (length > maxMessage_ || message_.size() + length > maxMessage_) return close(kTooBig);
    }
    // The header, the 4-byte mask key and the payload must all have arrived; otherwise the frame
    // waits for more bytes.
    if (have < head + 4 + length) break;
    const uint8_t* mask = reinterpret_cast<const uint8_t*>(in_.data() + pos + head);
    std::string payload = in_.substr(pos + head + 4, size_t(length));
    // Each payload byte is XORed with mask byte i mod 4.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(uint8_t(payload[i]) ^ mask[i & 3]);
    pos += head + 4 + size_t(length);

    switch (opcode) {
      case kPing:
        sendFrame(kPong, payload);
        break;
      case kPong:
        break;
      case kClose:
        return close(kNormal);
      default:
        // Only the first frame sets the message's opcode; continuations keep it until the final
        // frame resets it to 0.
        if (opcode != kContinuation) messageOpcode_ = opcode;
        message_ += payload;
        if (!fin) break;
        if (messageOpcode_ == kBinary) return close(kUnsupportedData);  // the protocol is text only
        messageOpcode_ = 0;
        if (onText_) onText_(std::exchange(message_, std::string()));
        break;
    }
  }
  if (!closing_) in_.erase(0, pos);
}

}  // namespace oc
