#include "remote/sftperror.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

namespace oc {

void clearSftpStatus(sftp_session sftp) {
  if (sftp) sftp->errnum = SSH_FX_OK;
}

ErrCode sftpStatusCode(uint32_t status) {
  switch (status) {
    case SSH_FX_NO_SUCH_FILE: return ErrCode::NotFound;
    case SSH_FX_PERMISSION_DENIED: return ErrCode::Permission;
    case SSH_FX_FILE_ALREADY_EXISTS: return ErrCode::Exists;
    case SSH_FX_WRITE_PROTECT: return ErrCode::ReadOnly;
    default: return ErrCode::Io;
  }
}

Error sftpRequestError(const std::string& op, const std::string& path, ssh_session ssh, sftp_session sftp) {
  int status = sftp ? sftp_get_error(sftp) : SSH_FX_OK;
  std::string reason;
  ErrCode code = sftpStatusCode(static_cast<uint32_t>(status));
  switch (status) {
    case SSH_FX_OK: break;
    case SSH_FX_EOF: reason = "End of file"; break;
    case SSH_FX_NO_SUCH_FILE: reason = "No such file"; break;
    case SSH_FX_PERMISSION_DENIED: reason = "Permission denied"; break;
    case SSH_FX_FILE_ALREADY_EXISTS: reason = "File already exists"; break;
    case SSH_FX_WRITE_PROTECT: reason = "Write protected"; break;
    case SSH_FX_NO_MEDIA: reason = "No media"; break;
    case SSH_FX_CONNECTION_LOST:
    case SSH_FX_NO_CONNECTION: reason = "Connection lost"; break;
    default: reason = "Failure"; break;
  }
  if (reason.empty() || status == SSH_FX_FAILURE) {
    // No status of its own: the connection itself failed, and libssh says why.
    const char* text = ssh ? ssh_get_error(ssh) : "";
    bool connected = ssh && ssh_is_connected(ssh);
    if (text && *text && (!connected || reason.empty())) reason = text;
    if (reason.empty()) reason = "Failure";
  }
  return Error{op + " " + path + ": " + reason, code, 0};
}

}  // namespace oc
