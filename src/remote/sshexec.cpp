// Running one command on a server over the existing SSH session.
#include <libssh/libssh.h>

#include <chrono>
#include <thread>

#include "remote/sshsession.h"

namespace oc {

namespace {
constexpr size_t kMaxOutput = 256 << 10;
// After a stop: how long the command's processes get to end on TERM, then on KILL.
constexpr auto kTermGrace = std::chrono::seconds(3);
constexpr auto kKillGrace = std::chrono::seconds(5);
}  // namespace

Result<SshSession::CommandResult> SshSession::runCommand(const std::string& command, const JobControl& ctl) {
  ssh_channel channel = nullptr;
  {
    std::lock_guard lock(mu_);
    if (!ssh_) return notConnected();
    channel = ssh_channel_new(ssh_);
    if (!channel) return fail(std::string("SSH-Kanal nicht verfügbar: ") + ssh_get_error(ssh_), ErrCode::Io);
    if (ssh_channel_open_session(channel) != SSH_OK) {
      std::string why = ssh_get_error(ssh_);
      ssh_channel_free(channel);
      return fail("SSH-Kanal nicht verfügbar: " + why, ErrCode::Io);
    }
    if (ssh_channel_request_exec(channel, command.c_str()) != SSH_OK) {
      std::string why = ssh_get_error(ssh_);
      ssh_channel_close(channel);
      ssh_channel_free(channel);
      return fail("Befehl nicht startbar: " + why, ErrCode::Io);
    }
  }

  CommandResult result;
  char buf[8192];
  // The server sends a signal to the command's whole process group (the session's).
  int signals = 0;
  std::chrono::steady_clock::time_point signalledAt;
  // Non-blocking reads under the lock and short naps without it: a long command must
  // not keep listings and transfers on the same connection waiting.
  for (bool idle = false;;) {
    if (idle) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    std::lock_guard lock(mu_);
    // close() frees the session and every channel with it: never touch ours again.
    if (!ssh_) return notConnected();
    if (ctl.cancelled()) {
      auto now = std::chrono::steady_clock::now();
      if (signals == 0 || (signals == 1 && now - signalledAt > kTermGrace)) {
        (void)ssh_channel_request_send_signal(channel, signals == 0 ? "TERM" : "KILL");
        signalledAt = now;
        ++signals;
      } else if (signals == 2 && now - signalledAt > kKillGrace) {
        break;  // a server that ignores signals: the channel is closed below
      }
    }
    int out = ssh_channel_read_nonblocking(channel, buf, sizeof buf, 0);
    if (out > 0) result.output.append(buf, static_cast<size_t>(out));
    int err = ssh_channel_read_nonblocking(channel, buf, sizeof buf, 1);
    if (err > 0) result.output.append(buf, static_cast<size_t>(err));
    if (out == SSH_ERROR || err == SSH_ERROR) {
      std::string why = ssh_get_error(ssh_);
      ssh_channel_close(channel);
      ssh_channel_free(channel);
      return fail("SSH-Befehl abgebrochen: " + why, ErrCode::Io);
    }
    // A tool that lists every file it writes can say a lot; its last words (where
    // a failure is told) are what counts.
    if (result.output.size() > kMaxOutput) result.output.erase(0, result.output.size() - kMaxOutput);
    idle = out <= 0 && err <= 0;
    if (idle && ssh_channel_is_eof(channel)) break;
  }

  std::lock_guard lock(mu_);
  if (!ssh_) return notConnected();
  result.exitStatus = ssh_channel_get_exit_status(channel);
  ssh_channel_send_eof(channel);
  ssh_channel_close(channel);
  ssh_channel_free(channel);
  if (signals > 0) return std::unexpected(cancelledError());
  return result;
}

}  // namespace oc
