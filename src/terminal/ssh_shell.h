// A shell on a server connection: a session channel of its own on the
// connection's SSH session, beside the SFTP channels.
#pragma once

#include <memory>

#include "core/error.h"
#include "terminal/terminal.h"

namespace oc {

class SshSession;

// Opens the channel, asks for a pseudo terminal ("xterm-256color", `cols` x
// `rows`) and starts the account's login shell. Errors: "Sitzung öffnen: ...",
// "PTY anfordern: ...", "Shell starten: ...".
Result<std::shared_ptr<ShellBackend>> openSshShell(std::shared_ptr<SshSession> session, int cols, int rows);

}  // namespace oc
