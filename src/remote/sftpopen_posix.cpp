/*
 * Maps each open mode to the POSIX open(2) flags that libssh's sftp_open turns into protocol
 * flags.
 */
#include "remote/sftpopen.h"

#include <fcntl.h>

namespace oc {

int sftpOpenFlags(SftpOpen how) {
  switch (how) {
    case SftpOpen::Read: return O_RDONLY;
    case SftpOpen::Write: return O_WRONLY;
    case SftpOpen::CreateNew: return O_WRONLY | O_CREAT | O_EXCL;
    case SftpOpen::Truncate: return O_WRONLY | O_TRUNC;
  }
  return O_RDONLY;
}

}  // namespace oc
