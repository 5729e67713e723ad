// One SSH session to a server: the socket, the login, the session's lock and
// the channels on it (the SFTP channels of the file system and its transfers,
// commands, shells). libssh lets only one thread use a session at a time, so
// every libssh call on the session or any of its channels runs under lock();
// many callers share one session and interleave request by request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/job.h"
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

class SshSession {
 public:
  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  // Connects, checks the host key and logs in (key, then password, then
  // keyboard-interactive). On a host-key question `result.status` is "unknown" or
  // "mismatch" and the error says so.
  static Result<std::shared_ptr<SshSession>> connect(const ConnectParams& params, HostKeyResult& result);

  // "host:port" of the server as dialled.
  const std::string& remoteAddress() const { return address_; }

  // Ends every channel and the session; later requests fail with "nicht
  // verbunden". A request that waits for a silent server meanwhile ends with an
  // error at once. Holders of a channel must look at isOpenLocked() before every
  // use: the channels are freed here.
  void close();

  // The session's lock, for one request or one piece of an answer at a time.
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mu_); }
  // Whether the session (and with it every channel made on it) is still there.
  bool isOpenLocked() const { return ssh_ != nullptr; }
  // The libssh session, null once closed. Under lock().
  ssh_session rawLocked() const { return ssh_; }

  // Runs `fn` on the session under its lock, for work on channels of its own (a
  // shell). Fails with "nicht verbunden" once the session is closed: closing frees
  // every channel with the session, so a channel must only be touched inside `fn`.
  // `fn` must not wait for the server longer than one request does; waiting for
  // output happens outside, on socketFd().
  Status withSession(const std::function<Status(ssh_session)>& fn);
  // The session's socket, to poll for incoming data without the lock; -1 once
  // the session is closing. Never read from it: libssh does that.
  int socketFd() const { return socket_.load(); }

  // Runs `command` through the server's login shell on a session channel of its own
  // and waits for it to end (sshexec.cpp). The lock is taken per libssh call, never
  // for the whole run, so other requests on the session go on meanwhile. A stop
  // through `ctl` ends the command's processes on the server (TERM, then KILL) and
  // answers the cancellation error once they are gone.
  struct CommandResult {
    int exitStatus = -1;  // -1 when the server sent none
    std::string output;   // standard output and standard error together
  };
  Result<CommandResult> runCommand(const std::string& command, const JobControl& ctl = {});

  // The SFTP channels. The session owns every one and frees them in close().
  //
  // A started SFTP channel for the file system's own requests; null with libssh's
  // reason in `why` when the server refuses. Under lock().
  sftp_session openSftpChannelLocked(std::string& why);
  // An SFTP channel for one transfer (a spare one or a new one, at most four), or
  // null when the server allows no further channel. Under lock().
  sftp_session takeTransferChannelLocked();
  // Hands a transfer channel back: kept for the next transfer when `reusable`,
  // else freed (its answers are out of step). Under lock(), session open.
  void returnTransferChannelLocked(sftp_session channel, bool reusable);
  // The size of writes on transfer channels: what the server said it takes on the
  // first one (limits@openssh.com), 0 before any was made. Under lock().
  uint32_t transferWriteLenLocked() const { return writeLen_; }

 private:
  SshSession() = default;

  std::mutex mu_;
  ssh_session ssh_ = nullptr;
  std::vector<sftp_session> sftpChannels_;      // every SFTP channel, freed by close()
  std::vector<sftp_session> transferChannels_;  // of those, the ones for transfers
  std::vector<sftp_session> spareTransferChannels_;
  uint32_t writeLen_ = 0;
  std::string address_;
  // The socket, to cut it without the lock: a request blocked on a silent server
  // holds the lock, and close() must not wait for it.
  std::atomic<int> socket_{-1};
};

}  // namespace oc
