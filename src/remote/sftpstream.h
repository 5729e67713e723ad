// The copy engine's streams over SFTP and the batch upload of small new files.
// They hold the SSH session they run on, never the file system object: once the
// session is closed (the connection ended, or its file system dropped) every call
// fails with "nicht verbunden" and touches nothing of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/job.h"
#include "fs/fs.h"
#include "remote/sshsession.h"

typedef struct sftp_file_struct* sftp_file;

namespace oc {

// One small new file for putNewSftpFiles, with its whole content.
struct SftpNewFile {
  size_t tag = 0;     // the caller's own number, handed back with the outcome
  std::string path;   // the name it gets on the server
  std::string data;
  uint32_t mode = 0644;
  int64_t mtime = -1;  // -1: the server's time stays
};

// A stream on `file`, opened on `channel` of `session`. With `own` the channel
// is a transfer channel of the stream's own, on which it keeps many requests in
// flight and which it hands back to the session at the end; otherwise it is the
// file system's channel, used through libssh's plain calls one request at a time.
// Made under the session's lock.
std::unique_ptr<FileReader> makeSftpReader(std::shared_ptr<SshSession> session, sftp_session channel, bool own,
                                           sftp_file file, std::string path);
std::unique_ptr<FileWriter> makeSftpWriter(std::shared_ptr<SshSession> session, sftp_session channel, bool own,
                                           sftp_file file, std::string path);

// Uploads small new files many at a time on a transfer channel of its own: each
// is written to a temporary sibling, gets its time through the open handle, and
// takes its name only once every byte was acknowledged and the handle closed
// without error, by a rename that never replaces (something at the name fails the
// file). A failed or stopped file's temporary is removed, through `fs` (the file
// system on `session`) when the channel broke. `next` hands the next file (false:
// no more); `done` gets every file taken, with its outcome (the cancellation error
// when the stop came first), on the calling thread. A stop takes no further file
// and ends the files in flight. Fails before taking any file when no transfer
// channel of its own can be had.
Status putNewSftpFiles(const std::shared_ptr<SshSession>& session, Fs& fs,
                       const std::function<bool(SftpNewFile&)>& next,
                       const std::function<void(const SftpNewFile&, const Status&)>& done, const JobControl& ctl);

}  // namespace oc
