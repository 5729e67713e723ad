// A server connection: an SSH session (sshsession.h) with the SFTP file system on
// it (sftpfs.h), which is what the connection table keeps as SFTPConn.
#pragma once

#include <memory>

#include "core/error.h"
#include "remote/hostkeys.h"
#include "remote/sftpfs.h"
#include "remote/sshsession.h"

namespace oc {

// Connects, checks the host key, logs in (key, then password, then
// keyboard-interactive) and starts SFTP. On a host-key question `result.status`
// is "unknown" or "mismatch" and the error says so.
Result<std::shared_ptr<SFTPConn>> connectSFTP(const ConnectParams& params, HostKeyResult& result);

}  // namespace oc
