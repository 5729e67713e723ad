// One open server connection: an SSH session with an SFTP channel. libssh lets
// only one thread use a session at a time, so every request takes the
// connection's lock; many calls may share one connection and simply interleave.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/job.h"
#include "fs/fs.h"
#include "fs/listing.h"
#include "remote/hostkeys.h"

typedef struct ssh_session_struct* ssh_session;
typedef struct sftp_session_struct* sftp_session;

namespace oc {

struct ConnectParams {
  std::string host;
  int64_t port = 0;  // 0 means 22
  std::string user;
  std::string password;  // or the key's passphrase
  std::string keyPath;
  std::string acceptedFingerprint;
};

class SFTPConn : public Fs {
 public:
  ~SFTPConn() override;
  SFTPConn(const SFTPConn&) = delete;
  SFTPConn& operator=(const SFTPConn&) = delete;

  // The login folder (the server's resolution of "."), "/" when it refuses.
  std::string home();
  // Sorted rows; "." and ".." and the metadata folder never appear.
  Result<std::vector<FileEntry>> listEntries(const std::string& folder);
  // "host:port" of the server as dialled.
  const std::string& remoteAddress() const { return address_; }

  // Fs
  Result<std::vector<FsEntry>> list(const std::string& dir) override;
  Result<FsStat> stat(const std::string& path) override;
  Result<FsStat> lstat(const std::string& path) override;
  Status mkdir(const std::string& path, uint32_t mode) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status removeFile(const std::string& path) override;
  Status removeDir(const std::string& path) override;
  Status chmod(const std::string& path, uint32_t mode) override;
  Result<std::string> readLink(const std::string& path) override;
  Status symlink(const std::string& text, const std::string& path) override;
  Status setTimes(const std::string& path, int64_t atime, int64_t mtime) override;
  Result<std::string> realpath(const std::string& path) override;
  std::string join(std::string_view dir, std::string_view name) const override;

  // Puts `from` in the place of `to`, which may exist. The server's rename never
  // replaces, so an existing file steps aside first (under a short temporary name)
  // and comes back on failure. A folder at `to` is never replaced.
  Status replace(const std::string& from, const std::string& to) override;

  // Streams for the copy engine (sftpstream.cpp). Each keeps many read or write
  // requests in flight on an SFTP channel of its own (reused by later transfers),
  // so that other calls on the connection are never stuck behind a file. They take
  // the connection's lock per request or answer, never for a whole file. A stream
  // must not outlive its connection object; after close() its calls fail.
  Result<std::unique_ptr<FileReader>> openRead(const std::string& path) override;
  Result<std::unique_ptr<FileWriter>> openWrite(const std::string& path, uint32_t mode) override;
  Result<std::unique_ptr<FileWriter>> openOverwrite(const std::string& path) override;
  Status checkWritable(const std::string& path) override;

  // One small new file for putNewFiles, with its whole content.
  struct NewFile {
    size_t tag = 0;     // the caller's own number, handed back with the outcome
    std::string path;   // the name it gets on the server
    std::string data;
    uint32_t mode = 0644;
    int64_t mtime = -1;  // -1: the server's time stays
  };
  // Uploads small new files many at a time on a transfer channel of its own
  // (sftpstream.cpp): each is written to a temporary sibling, gets its time through
  // the open handle, and takes its name only once every byte was acknowledged and
  // the handle closed without error, by a rename that never replaces (something at
  // the name fails the file). A failed or stopped file's temporary is removed.
  // `next` hands the next file (false: no more); `done` gets every file taken, with
  // its outcome (the cancellation error when the stop came first), on the calling
  // thread. A stop takes no further file and ends the files in flight. Fails before
  // taking any file when no transfer channel of its own can be had.
  Status putNewFiles(const std::function<bool(NewFile&)>& next,
                     const std::function<void(const NewFile&, const Status&)>& done, const JobControl& ctl);

  // Runs `command` through the server's login shell on a session channel of its own
  // and waits for it to end (sshexec.cpp). The lock is taken per libssh call, never
  // for the whole run, so other requests on the connection go on meanwhile. A stop
  // through `ctl` ends the command's processes on the server (TERM, then KILL) and
  // answers the cancellation error once they are gone.
  struct CommandResult {
    int exitStatus = -1;  // -1 when the server sent none
    std::string output;   // standard output and standard error together
  };
  Result<CommandResult> runCommand(const std::string& command, const JobControl& ctl = {});

  // Ends the SFTP channel and the SSH session; later requests fail. A request that
  // waits for a silent server meanwhile ends with an error at once.
  void close();

  // Runs `fn` on the SSH session under the connection's lock, for work on channels
  // of its own (a shell). Fails with "nicht verbunden" once the connection is
  // closed: closing frees every channel with the session, so a channel must only
  // be touched inside `fn`. `fn` must not wait for the server longer than one
  // request does; waiting for output happens outside, on socketFd().
  Status withSession(const std::function<Status(ssh_session)>& fn);
  // The connection's socket, to poll for incoming data without the lock; -1 once
  // the connection is closing. Never read from it: libssh does that.
  int socketFd() const { return socket_.load(); }

 private:
  friend Result<std::shared_ptr<SFTPConn>> connectSFTP(const ConnectParams&, HostKeyResult&);
  friend class SftpStream;
  friend class SftpBatchUpload;
  SFTPConn() = default;
  // An SFTP channel for one transfer (a spare one or a new one), or null when the
  // server allows no further channel. Both under mu_.
  sftp_session takeTransferChannelLocked();
  void returnTransferChannelLocked(sftp_session channel, bool reusable);
  std::optional<uint32_t> askWriteLen(sftp_session channel);
  Status renameRaw(const std::string& from, const std::string& to);
  std::unexpected<Error> sftpError(const std::string& op, const std::string& path);
  Result<std::unique_ptr<FileWriter>> openWriter(const std::string& path, int flags, uint32_t mode, const char* op);

  std::mutex mu_;
  ssh_session ssh_ = nullptr;
  sftp_session sftp_ = nullptr;
  std::vector<sftp_session> transferChannels_;  // every extra channel, freed by close()
  std::vector<sftp_session> spareTransferChannels_;
  uint32_t writeLen_ = 0;  // writes on the channels above; 0 until the first is made
  std::string address_;
  // The connection's socket, to cut it without the lock: a request blocked on a
  // silent server holds the lock, and Disconnect must not wait for it.
  std::atomic<int> socket_{-1};
};

// Connects, checks the host key and logs in (key, then password, then
// keyboard-interactive). On a host-key question `result.status` is "unknown" or
// "mismatch" and the error says so.
Result<std::shared_ptr<SFTPConn>> connectSFTP(const ConnectParams& params, HostKeyResult& result);

// Remote paths use "/" and are cleaned by the slash rules.
std::string cleanRemotePath(const std::string& path);

}  // namespace oc
