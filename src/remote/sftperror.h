// The wording and code of a failed SFTP request, shared by the file system's
// plain calls, its transfer streams and the batch upload.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

typedef struct ssh_session_struct* ssh_session;
typedef struct sftp_session_struct* sftp_session;

namespace oc {

// What an SFTP status stands for: our code (Io for any status without one of its
// own) and the reason told after "op path: ". The one table of SSH_FX_* codes;
// an unknown status reads as a plain failure.
struct SftpStatusInfo {
  ErrCode code;
  const char* text;
};
SftpStatusInfo sftpStatusInfo(uint32_t status);
inline ErrCode sftpStatusCode(uint32_t status) { return sftpStatusInfo(status).code; }

// Forgets the status of an earlier request, so that the next failure is reported
// with its own reason and not a stale one. Call before a request.
void clearSftpStatus(sftp_session sftp);

// "op path: reason": the server's status for this request when it sent one, else
// libssh's text for a broken connection, else "Failure". The code follows the status.
Error sftpRequestError(const std::string& op, const std::string& path, ssh_session ssh, sftp_session sftp);

}  // namespace oc
