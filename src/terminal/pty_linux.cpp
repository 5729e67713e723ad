// Local shells on Linux: a pseudo terminal from /dev/ptmx, the shell forked onto
// its other end as the leader of a session of its own.
//
// Descriptors are the delicate part. The pumps block in poll() on the master
// together with an event descriptor that interrupt() raises, so nobody ever has
// to close the master under a reading thread: the master is closed by release(),
// after the pumps have returned. The shell is ended with SIGHUP to its process
// group (and SIGKILL when it is still there three seconds later); its process is
// watched through a pidfd and reaped by wait(), so it never lingers as a zombie,
// and a signal never reaches a recycled process id.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "core/oserror.h"
#include "core/paths.h"
#include "terminal/pty.h"

extern char** environ;

namespace oc {
namespace {

using Clock = std::chrono::steady_clock;

// How long a shell may take to go after SIGHUP before it is killed.
constexpr auto kHangupGrace = std::chrono::seconds(3);
// How long TermInput waits for a shell that reads no input (a full input queue).
constexpr int kWriteTimeoutMs = 10000;

bool executable(const std::string& path) { return !path.empty() && path[0] == '/' && ::access(path.c_str(), X_OK) == 0; }

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

class LocalPty final : public ShellBackend {
 public:
  LocalPty(int master, pid_t pid) : master_(master), pid_(pid) {
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    hangupFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~LocalPty() override {
    // Normally wait() and release() ran; a session given up on before its start
    // is ended here the same way.
    if (!reaped()) {
      hangup();
      wait();
    }
    release();
    closeFd(pidfd_);
    closeFd(stopFd_);
    closeFd(hangupFd_);
  }

  Status write(std::string_view bytes) override {
    std::shared_lock lock(fdMu_);
    if (master_ < 0) return fail(kTermNotFound);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(master_, p, left);
      if (n > 0) {
        p += n;
        left -= static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return fail(std::string("Eingabe: ") + systemErrorText(errno));
      // The shell's input queue is full: wait until it reads, or the terminal ends.
      pollfd fds[2] = {{master_, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
      int r = ::poll(fds, 2, kWriteTimeoutMs);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return fail("Eingabe: das Terminal nimmt keine Eingabe an");
      if (fds[1].revents) return fail(kTermNotFound);
    }
    return {};
  }

  Status resize(int cols, int rows) override {
    std::shared_lock lock(fdMu_);
    if (master_ < 0) return {};
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) return fail(std::string("Größe ändern: ") + systemErrorText(errno));
    return {};
  }

  // The shell leads its own process group; a program it runs in the foreground
  // (an editor, a pager, a database prompt) has a group of its own.
  bool shellInForeground() override {
    std::shared_lock lock(fdMu_);
    if (master_ < 0) return false;
    const pid_t group = ::tcgetpgrp(master_);
    return group > 0 && group == pid_;
  }

  void hangup() override {
    {
      std::lock_guard lock(procMu_);
      if (reaped_) return;
      // The whole group: the shell and what runs in its foreground. A stopped
      // shell only acts on the hangup once it runs again.
      ::kill(-pid_, SIGHUP);
      ::kill(pid_, SIGHUP);
      ::kill(-pid_, SIGCONT);
      if (!hangupAt_) hangupAt_ = Clock::now();
    }
    uint64_t one = 1;
    (void)!::write(hangupFd_, &one, sizeof one);
  }

  int streams() const override { return 1; }

  size_t read(int, char* buf, size_t size) override {
    for (;;) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return 0;
      }
      if (fds[1].revents) return 0;
      ssize_t n = ::read(master_, buf, size);
      if (n > 0) return static_cast<size_t>(n);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // EIO: every descriptor of the other end is closed, the output is all read.
      return 0;
    }
  }

  void wait() override {
    if (pidfd_ >= 0) {
      bool killed = false;
      for (;;) {
        int timeout = -1;
        std::optional<Clock::time_point> since;
        {
          std::lock_guard lock(procMu_);
          since = hangupAt_;
        }
        if (since && !killed) {
          auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*since + kHangupGrace - Clock::now());
          timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        pollfd fds[2] = {{pidfd_, POLLIN, 0}, {hangupFd_, POLLIN, 0}};
        int r = ::poll(fds, 2, timeout);
        if (r < 0 && errno != EINTR) break;
        if (r > 0 && fds[0].revents) break;
        if (r > 0 && fds[1].revents) {
          uint64_t value;
          (void)!::read(hangupFd_, &value, sizeof value);
        }
        if (since && !killed && Clock::now() >= *since + kHangupGrace) {
          std::lock_guard lock(procMu_);
          ::kill(-pid_, SIGKILL);
          ::kill(pid_, SIGKILL);
          killed = true;
        }
      }
    } else {
      // Without pidfds: wait for the end without reaping, so the id stays ours.
      siginfo_t info{};
      while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
    }
    std::lock_guard lock(procMu_);
    if (reaped_) return;
    reaped_ = true;
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  void interrupt() override {
    uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
  }

  void release() override {
    interrupt();  // a write waiting for room gives up its share of the lock
    std::unique_lock lock(fdMu_);
    closeFd(master_);
  }

 private:
  bool reaped() {
    std::lock_guard lock(procMu_);
    return reaped_;
  }

  std::shared_mutex fdMu_;  // write/resize share it; release() closes the master under it
  int master_ = -1;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int stopFd_ = -1;
  int hangupFd_ = -1;
  std::mutex procMu_;  // guards reaped_ and hangupAt_; signals are sent under it
  bool reaped_ = false;
  std::optional<Clock::time_point> hangupAt_;
};

// What the child reports through the status pipe when it cannot start the shell.
struct ChildFailure {
  char stage;  // 'd': changing into the folder, 'x': starting the program
  int err;
};

[[noreturn]] void childFail(int pipeFd, char stage) {
  ChildFailure f{stage, errno};
  (void)!::write(pipeFd, &f, sizeof f);
  ::_exit(127);
}

}  // namespace

std::string localShellProgram() {
  if (const char* shell = std::getenv("SHELL"); shell && executable(shell)) return shell;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_shell &&
      executable(found->pw_shell))
    return found->pw_shell;
  return "/bin/sh";
}

std::vector<std::string> shellEnvironment(char** env, const std::string& term) {
  std::vector<std::string> out;
  for (char** e = env; e && *e; ++e)
    if (std::strncmp(*e, "TERM=", 5) != 0) out.emplace_back(*e);
  out.push_back("TERM=" + term);
  return out;
}

Result<std::shared_ptr<ShellBackend>> startLocalShell(const std::string& folder, int cols, int rows) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return fail(std::string("PTY: ") + systemErrorText(errno));
  char name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    int err = errno;
    ::close(master);
    return fail(std::string("PTY: ") + systemErrorText(err));
  }
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    int err = errno;
    ::close(master);
    return fail(std::string("PTY: ") + systemErrorText(err));
  }
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(slave, TIOCSWINSZ, &ws);

  // Everything the child needs is made before the fork: after it, only calls
  // that are safe in the child of a threaded process.
  std::string program = localShellProgram();
  std::string base = program.substr(program.rfind('/') + 1);
  std::string argv0 = "-" + base;  // a login shell, as a terminal window starts it
  char* argv[] = {argv0.data(), nullptr};
  std::vector<std::string> envText = shellEnvironment(environ, "xterm-256color");
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string dir = folder.empty() ? std::string() : expandHome(folder);

  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(slave);
    ::close(master);
    return fail("Shell starten: " + systemErrorText(err));
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    // Nothing of ours (sockets, the bridge's streams, other terminals) goes along.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) childFail(status[1], 'd');
    ::execve(program.c_str(), argv, envp.data());
    childFail(status[1], 'x');
  }
  int forkErr = errno;
  ::close(slave);
  ::close(status[1]);
  if (pid < 0) {
    ::close(status[0]);
    ::close(master);
    return fail("Shell starten: " + systemErrorText(forkErr));
  }
  ChildFailure failure{};
  ssize_t got;
  while ((got = ::read(status[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(status[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
    return fail("Shell starten: " + (failure.stage == 'd' ? dir : program) + ": " + systemErrorText(failure.err));
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return std::make_shared<LocalPty>(master, pid);
}

}  // namespace oc
