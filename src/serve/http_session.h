// One accepted connection while it speaks plain HTTP: requests are read, checked
// by the guard and answered from the embedded page, until the connection closes
// or asks for the bridge and is handed to the WebSocket side.
#pragma once

class QTcpSocket;

namespace oc {

class LoopbackServer;

// Starts serving `socket`; the session lives as long as the socket.
void serveHttp(QTcpSocket* socket, LoopbackServer& server);

}  // namespace oc
