// The loopback server's own sockets: the listening one on 127.0.0.1 and the
// connections it accepts, all non-blocking and not inherited by child programs.
#pragma once

#include <string>

namespace oc {

// A socket listening on 127.0.0.1:`port` (0: a free port), its port in `boundPort`.
// -1 on failure, with the system's text in `why`.
int listenOnLoopback(int port, int& boundPort, std::string& why);

// The next connection waiting on `listenFd`, or -1 when none waits. `exhausted`
// tells that one may be waiting but the system has no descriptor or memory left
// for it.
int acceptWaiting(int listenFd, bool& exhausted);

void closeSocket(int fd);

}  // namespace oc
