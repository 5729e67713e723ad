// The file system on a server: SFTP requests on an SSH session (sshsession.h).
// This is the object the connection table holds; the session it runs on is
// shared with its streams, commands and terminals, and ends with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/job.h"
#include "fs/fs.h"
#include "fs/listing.h"
#include "remote/sftpstream.h"
#include "remote/sshsession.h"

namespace oc {

class SFTPConn : public Fs {
 public:
  // Starts the SFTP channel for plain requests on `session`; closes the session
  // when the server refuses SFTP.
  static Result<std::shared_ptr<SFTPConn>> open(std::shared_ptr<SshSession> session);
  // Closes the session: streams, commands and shells on it fail from then on.
  ~SFTPConn() override;
  SFTPConn(const SFTPConn&) = delete;
  SFTPConn& operator=(const SFTPConn&) = delete;

  // The SSH session under this file system, for commands and shells.
  const std::shared_ptr<SshSession>& session() const { return session_; }
  // "host:port" of the server as dialled.
  const std::string& remoteAddress() const { return session_->remoteAddress(); }
  // Ends the SFTP channels and the SSH session; later requests fail. A request
  // that waits for a silent server meanwhile ends with an error at once.
  void close() { session_->close(); }

  // The login folder (the server's resolution of "."), "/" when it refuses.
  std::string home();
  // Sorted rows; "." and ".." and the metadata folder never appear.
  Result<std::vector<FileEntry>> listEntries(const std::string& folder);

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
  std::string parent(std::string_view path) const override;
  std::string clean(std::string_view path) const override;

  // Puts `from` in the place of `to`, which may exist. The server's rename never
  // replaces, so an existing file steps aside first (under a short temporary name)
  // and comes back on failure. A folder at `to` is never replaced.
  Status replace(const std::string& from, const std::string& to) override;

  // Streams for the copy engine (sftpstream.h). Each keeps many read or write
  // requests in flight on an SFTP channel of its own (reused by later transfers),
  // so that other calls on the session are never stuck behind a file. They share
  // the session and take its lock per request or answer, never for a whole file.
  // Once the session is closed (by close() or with this object) their calls fail.
  Result<std::unique_ptr<FileReader>> openRead(const std::string& path) override;
  Result<std::unique_ptr<FileWriter>> openWrite(const std::string& path, uint32_t mode) override;
  Result<std::unique_ptr<FileWriter>> openOverwrite(const std::string& path) override;
  Status checkWritable(const std::string& path) override;

  // Uploads small new files many at a time on a transfer channel of its own; see
  // putNewSftpFiles in sftpstream.h. Fails before taking any file when no transfer
  // channel of its own can be had.
  using NewFile = SftpNewFile;
  Status putNewFiles(const std::function<bool(NewFile&)>& next,
                     const std::function<void(const NewFile&, const Status&)>& done, const JobControl& ctl);

 private:
  explicit SFTPConn(std::shared_ptr<SshSession> session) : session_(std::move(session)) {}
  Status renameRaw(const std::string& from, const std::string& to);
  std::unexpected<Error> sftpError(const std::string& op, const std::string& path);
  Result<std::unique_ptr<FileWriter>> openWriter(const std::string& path, int flags, uint32_t mode, const char* op);

  std::shared_ptr<SshSession> session_;
  // The channel for plain requests. The session owns it: valid while the session
  // is open, looked at only under its lock.
  sftp_session sftp_ = nullptr;
};

// Remote paths use "/" and are cleaned by the slash rules.
std::string cleanRemotePath(const std::string& path);

}  // namespace oc
