// The SSH shell shares its session with file operations and transfers, and
// libssh lets one thread at a time use a session. Every libssh call here runs
// under the session's lock (SshSession::withSession) and returns at once: the
// pump reads what is buffered without waiting, and waits for more by polling the
// socket with a short timeout, without the lock. Data for our channel that
// another thread's call took off the socket meanwhile sits in the channel's
// buffer and is picked up within one poll interval.
#include "terminal/ssh_shell.h"

#include <libssh/libssh.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/system.h"
#include "remote/sshsession.h"

namespace oc {
namespace {

// Longest wait for the socket before the channel's buffer is looked at again.
constexpr int kPollMs = 20;

class SshShell final : public ShellBackend {
 public:
  SshShell(std::shared_ptr<SshSession> session, ssh_channel channel) : session_(std::move(session)), ch_(channel) {}
  ~SshShell() override { release(); }

  Status write(std::string_view bytes) override {
    return session_->withSession([&](ssh_session) -> Status {
      if (!ch_ || ssh_channel_is_closed(ch_)) return fail(kTermNotFound);
      const char* p = bytes.data();
      size_t left = bytes.size();
      while (left > 0) {
        int n = ssh_channel_write(ch_, p, static_cast<uint32_t>(std::min<size_t>(left, 1u << 20)));
        if (n == SSH_ERROR) return fail(std::string("Eingabe: ") + ssh_get_error(ssh_channel_get_session(ch_)));
        p += n;
        left -= static_cast<size_t>(n);
      }
      return {};
    });
  }

  Status resize(int cols, int rows) override {
    return session_->withSession([&](ssh_session) -> Status {
      if (!ch_ || ssh_channel_is_closed(ch_)) return {};
      if (ssh_channel_change_pty_size(ch_, cols, rows) != SSH_OK)
        return fail(std::string("Größe ändern: ") + ssh_get_error(ssh_channel_get_session(ch_)));
      return {};
    });
  }

  void hangup() override {
    (void)session_->withSession([&](ssh_session) -> Status {
      if (ch_ && !ssh_channel_is_closed(ch_)) ssh_channel_close(ch_);
      return {};
    });
    // The server's answer to the close is not waited for.
    interrupt();
  }

  int streams() const override { return 1; }

  // One pump serves both streams: two would only take turns at the lock.
  size_t read(int, char* buf, size_t size) override {
    bool lastPollWasIdle = false;
    for (;;) {
      if (stop_.load()) return finish();
      int got = 0;
      bool end = false;
      Status s = session_->withSession([&](ssh_session) -> Status {
        if (!ch_) {
          end = true;
          return {};
        }
        uint32_t want = static_cast<uint32_t>(size);
        int n = ssh_channel_read_nonblocking(ch_, buf, want, 0);
        if (n <= 0 && n != SSH_ERROR) {
          int e = ssh_channel_read_nonblocking(ch_, buf, want, 1);
          n = e > 0 || e == SSH_ERROR ? e : n;
        }
        if (n > 0) got = n;
        else if (n == SSH_ERROR || ssh_channel_is_eof(ch_) || ssh_channel_is_closed(ch_)) end = true;
        return {};
      });
      if (got > 0) return static_cast<size_t>(got);
      if (!s || end) return finish();
      int fd = session_->socketFd();
      if (fd < 0) continue;  // closing: the next look under the lock sees it
      if (lastPollWasIdle) {
        // The socket had data, but for another channel whose reader holds the lock
        // now: give it room instead of spinning on the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      lastPollWasIdle = waitReadable(fd, kPollMs);
    }
  }

  void wait() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return ended_; });
  }

  void interrupt() override {
    stop_.store(true);
    // A pump that already returned will not come back to say so.
    std::lock_guard lock(mu_);
    if (!pumpRunning_) {
      ended_ = true;
      cv_.notify_all();
    }
  }

  void release() override {
    (void)session_->withSession([&](ssh_session) -> Status {
      if (ch_) {
        if (!ssh_channel_is_closed(ch_)) ssh_channel_close(ch_);
        ssh_channel_free(ch_);
      }
      ch_ = nullptr;
      return {};
    });
    // A closed session freed the channel with it.
    ch_ = nullptr;
  }

 private:
  size_t finish() {
    std::lock_guard lock(mu_);
    pumpRunning_ = false;
    ended_ = true;
    cv_.notify_all();
    return 0;
  }

  std::shared_ptr<SshSession> session_;
  ssh_channel ch_;  // touched only under the session's lock
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  bool pumpRunning_ = true;
  bool ended_ = false;
};

}  // namespace

Result<std::shared_ptr<ShellBackend>> openSshShell(std::shared_ptr<SshSession> session, int cols, int rows) {
  ssh_channel channel = nullptr;
  Status opened = session->withSession([&](ssh_session ssh) -> Status {
    auto failWith = [&](const char* what) -> Status {
      std::string why = ssh_get_error(ssh);
      if (channel) {
        ssh_channel_close(channel);
        ssh_channel_free(channel);
        channel = nullptr;
      }
      return fail(std::string(what) + ": " + why);
    };
    channel = ssh_channel_new(ssh);
    if (!channel) return failWith("Sitzung öffnen");
    if (ssh_channel_open_session(channel) != SSH_OK) return failWith("Sitzung öffnen");
    if (ssh_channel_request_pty_size(channel, "xterm-256color", cols, rows) != SSH_OK) return failWith("PTY anfordern");
    if (ssh_channel_request_shell(channel) != SSH_OK) return failWith("Shell starten");
    return {};
  });
  if (!opened) return std::unexpected(opened.error());
  return std::make_shared<SshShell>(std::move(session), channel);
}

}  // namespace oc
