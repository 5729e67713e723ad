#include "remote/sftperror.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <array>

namespace oc {
namespace {

struct StatusRow {
  uint32_t status;
  ErrCode code;
  const char* text;
};

// Every status libssh names (version 3's and the later ones). The texts are the ones
// servers commonly send with them, so that our own wording and a server's read
// alike. A lost connection stays Io: the connection id is still open, and the
// next call says whether it really is gone.
constexpr std::array kStatusTable = {
    StatusRow{SSH_FX_OK, ErrCode::None, ""},
    StatusRow{SSH_FX_EOF, ErrCode::Io, "End of file"},
    StatusRow{SSH_FX_NO_SUCH_FILE, ErrCode::NotFound, "No such file"},
    StatusRow{SSH_FX_PERMISSION_DENIED, ErrCode::Permission, "Permission denied"},
    StatusRow{SSH_FX_FAILURE, ErrCode::Io, "Failure"},
    StatusRow{SSH_FX_BAD_MESSAGE, ErrCode::Io, "Bad message"},
    StatusRow{SSH_FX_NO_CONNECTION, ErrCode::Io, "Connection lost"},
    StatusRow{SSH_FX_CONNECTION_LOST, ErrCode::Io, "Connection lost"},
    StatusRow{SSH_FX_OP_UNSUPPORTED, ErrCode::Io, "Operation unsupported"},
    StatusRow{SSH_FX_INVALID_HANDLE, ErrCode::Io, "Invalid handle"},
    StatusRow{SSH_FX_NO_SUCH_PATH, ErrCode::NotFound, "No such file"},
    StatusRow{SSH_FX_FILE_ALREADY_EXISTS, ErrCode::Exists, "File already exists"},
    StatusRow{SSH_FX_WRITE_PROTECT, ErrCode::ReadOnly, "Write protected"},
    StatusRow{SSH_FX_NO_MEDIA, ErrCode::Io, "No media"},
};

}  // namespace

SftpStatusInfo sftpStatusInfo(uint32_t status) {
  for (const StatusRow& row : kStatusTable)
    if (row.status == status) return {row.code, row.text};
  return {ErrCode::Io, "Failure"};
}

void clearSftpStatus(sftp_session sftp) {
  if (sftp) sftp->errnum = SSH_FX_OK;
}

Error sftpRequestError(const std::string& op, const std::string& path, ssh_session ssh, sftp_session sftp) {
  uint32_t status = static_cast<uint32_t>(sftp ? sftp_get_error(sftp) : SSH_FX_OK);
  SftpStatusInfo info = sftpStatusInfo(status);
  std::string reason = info.text;
  if (reason.empty() || status == SSH_FX_FAILURE) {
    // No status of its own: the connection itself failed, and libssh says why.
    const char* text = ssh ? ssh_get_error(ssh) : "";
    bool connected = ssh && ssh_is_connected(ssh);
    if (text && *text && (!connected || reason.empty())) reason = text;
    if (reason.empty()) reason = "Failure";
  }
  ErrCode code = status == SSH_FX_OK ? ErrCode::Io : info.code;
  return Error{op + " " + path + ": " + reason, code, 0};
}

}  // namespace oc
