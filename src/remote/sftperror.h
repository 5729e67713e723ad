// The wording and code of a failed SFTP request, shared by the connection's plain
// calls and its transfer streams.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

typedef struct ssh_session_struct* ssh_session;
typedef struct sftp_session_struct* sftp_session;

namespace oc {

// Forgets the status of an earlier request, so that the next failure is reported
// with its own reason and not a stale one. Call before a request.
void clearSftpStatus(sftp_session sftp);

// The error code an SFTP status stands for (Io for any status without one of its own).
ErrCode sftpStatusCode(uint32_t status);

// "op path: reason": the server's status for this request when it sent one, else
// libssh's text for a broken connection, else "Failure". The code follows the status.
Error sftpRequestError(const std::string& op, const std::string& path, ssh_session ssh, sftp_session sftp);

}  // namespace oc
