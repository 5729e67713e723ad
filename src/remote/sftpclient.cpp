/*
 * Connects the SSH session, then starts SFTP on it; a failed connect returns before SFTP.
 */
#include "remote/sftpclient.h"

namespace oc {

Result<std::shared_ptr<SFTPConn>> connectSFTP(const ConnectParams& params, HostKeyResult& result) {
  OC_ASSIGN_OR_RETURN(auto session, SshSession::connect(params, result));
  return SFTPConn::open(std::move(session));
}

}  // namespace oc
