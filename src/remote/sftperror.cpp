#include "remote/sftperror.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

namespace oc {

void clearSftpStatus(sftp_session sftp) {
  if (sftp) sftp->errnum = SSH_FX_OK;
}

Error sftpRequestError(const std::string& op, const std::string& path, ssh_session ssh, sftp_session sftp) {
  int status = sftp ? sftp_get_error(sftp) : SSH_FX_OK;
  std::string reason;
  ErrCode code = ErrCode::Io;
  switch (status) {
    case SSH_FX_OK: break;
    case SSH_FX_EOF: reason = "End of file"; break;
    case SSH_FX_NO_SUCH_FILE: reason = "No such file"; code = ErrCode::NotFound; break;
    case SSH_FX_PERMISSION_DENIED: reason = "Permission denied"; code = ErrCode::Permission; break;
    case SSH_FX_FILE_ALREADY_EXISTS: reason = "File already exists"; code = ErrCode::Exists; break;
    case SSH_FX_WRITE_PROTECT: reason = "Write protected"; code = ErrCode::ReadOnly; break;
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
