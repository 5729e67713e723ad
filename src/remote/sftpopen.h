// How a file on the server is opened. libssh's sftp_open takes the local open(2)
// flags and turns them into the protocol's own, so the numbers come from the
// platform file behind this header.
#pragma once

namespace oc {

enum class SftpOpen {
  Read,       // read only
  Write,      // write only, the file must exist
  CreateNew,  // write only, a new file that must not exist yet
  Truncate,   // write only, an existing file emptied first
};

// The flags sftp_open takes for `how`.
int sftpOpenFlags(SftpOpen how);

}  // namespace oc
