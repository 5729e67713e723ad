/*
 * Runs child programs through posix_spawnp with an argument vector. spawn serves the detached and
 * wait-for-exit calls. runCaptured wires up to three non-blocking pipes to the child, pumps input
 * and output in a single poll loop, then waits for the exit. On the deadline, the cancel flag, the
 * output cap or a failed poll it kills the child's whole process group. Fd closes each descriptor
 * on every return path, and SigpipeGuard makes a child that stops reading show up as EPIPE.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>
#include <utility>

#include "core/oserror.h"
#include "core/process.h"

extern char** environ;

namespace oc {
namespace {

// Builds a null-terminated array that points into argv's strings, which outlive the call. With
// ChildStdio::Inherit no file actions are added, so the child shares our descriptors 0 to 2.
Result<pid_t> spawn(const std::vector<std::string>& argv, ChildStdio stdio) {
  if (argv.empty()) return fail("kein Programm angegeben");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdio == ChildStdio::Null) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  // posix_spawnp looks argv[0] up in PATH and gives the child our current environment.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno, so rc names the cause.
  if (rc != 0) return fail(argv[0] + ": " + systemErrorText(rc));
  return pid;
}

}  // namespace

Status spawnDetached(const std::vector<std::string>& argv) { return spawnDetached(argv, ChildStdio::Null); }

Status spawnDetached(const std::vector<std::string>& argv, ChildStdio stdio) {
  OC_ASSIGN_OR_RETURN(pid_t pid, spawn(argv, stdio));
  // Reap it in the background so it never lingers as a zombie.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return {};
}

Result<int> runAndWait(const std::vector<std::string>& argv, ChildStdio stdio) {
  OC_ASSIGN_OR_RETURN(pid_t pid, spawn(argv, stdio));
  int status = 0;
  // A wait cut short by a signal is retried; any other failure of waitpid is an error.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(argv[0] + ": " + systemErrorText(errno));
  }
  if (WIFSIGNALED(status)) return fail(argv[0] + ": beendet durch Signal " + std::to_string(WTERMSIG(status)));
  // After a normal exit the result is the child's status, 0 to 255.
  return WEXITSTATUS(status);
}

namespace {

// One end of a pipe that closes itself.
struct Fd {
  // -1 marks an empty Fd. A move hands the descriptor over and leaves the source empty, so each
  // descriptor is closed exactly once.
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Pipe {
  Fd read, write;
};

Result<Pipe> makePipe() {
  int fds[2];
  // O_CLOEXEC keeps every pipe end out of the child. The dup2 actions give it only the copies at
  // 0, 1 and 2, and those do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail("Pipe: " + systemErrorText(errno));
  Pipe p;
  p.read.fd = fds[0];
  p.write.fd = fds[1];
  return p;
}

// Keeps the other status flags and adds O_NONBLOCK, so a read or write after poll never stalls the
// loop.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Blocks SIGPIPE in this thread while it writes to a child's input, so a child
// that exits without reading turns into EPIPE instead of ending our process. A
// SIGPIPE raised meanwhile is taken off the thread before the old mask returns.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipeSet_);
    sigaddset(&pipeSet_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_);
  }
  ~SigpipeGuard() {
    timespec zero{0, 0};
    // With a zero timeout, sigtimedwait only takes a SIGPIPE that is already pending and returns
    // at once when there is none.
    while (::sigtimedwait(&pipeSet_, nullptr, &zero) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipeSet_, old_;
};

}  // namespace

Result<RunOutput> runCaptured(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty()) return fail("kein Programm angegeben");
  OC_ASSIGN_OR_RETURN(Pipe outPipe, makePipe());
  OC_ASSIGN_OR_RETURN(Pipe errPipe, makePipe());
  // Without input no pipe is made, and the child reads from /dev/null.
  Pipe inPipe;
  if (options.input) {
    OC_ASSIGN_OR_RETURN(inPipe, makePipe());
  }

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.input) {
    posix_spawn_file_actions_adddup2(&actions, inPipe.read.fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, outPipe.write.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe.write.fd, 2);
  // The child changes to workDir before the program starts.
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());

  // A group of its own, so a timeout also ends whatever the child started; a clean
  // signal state, whatever this thread blocks or the process ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group whose id is the child's pid, which is the group kill(-pid) reaches
  // later.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigemptyset(&defaults);
  // SIGPIPE returns to its default action in the child, even if this process ignores it.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(argv[0] + ": " + systemErrorText(rc));

  // Only our ends stay open here, so end of file means the child side closed.
  inPipe.read.reset();
  // If our copies of the child's write ends stayed open, reads would never see end of file after
  // the child exits.
  outPipe.write.reset();
  errPipe.write.reset();
  for (int fd : {inPipe.write.fd, outPipe.read.fd, errPipe.read.fd}) {
    if (fd >= 0) setNonBlocking(fd);
  }

  RunOutput result;
  SigpipeGuard sigpipe;
  const std::string_view input = options.input ? std::string_view(*options.input) : std::string_view();
  size_t written = 0;
  // With empty input the write end closes at once, so the child sees end of file on its first
  // read.
  if (inPipe.write.fd >= 0 && input.empty()) inPipe.write.reset();

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  constexpr auto kCancelPoll = std::chrono::milliseconds(100);
  char buf[65536];
  bool kill = false;

  // The loop runs until both output pipes have closed; an open input pipe alone does not keep it
  // going.
  while (outPipe.read.fd >= 0 || errPipe.read.fd >= 0) {
    int waitMs = -1;
    if (options.deadline.count() > 0) {
      auto left = options.deadline - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      if (left.count() <= 0) {
        result.timedOut = kill = true;
        break;
      }
      // Poll waits no longer than what is left of the deadline, so the check at the top fires on
      // time.
      waitMs = static_cast<int>(left.count());
    }
    if (options.cancel) {
      if (options.cancel->load(std::memory_order_relaxed) != 0) {
        result.cancelled = kill = true;
        break;
      }
      // With a cancel flag each wait is at most 100 ms, so a raised flag is seen within that time;
      // 3 s left gives waitMs 100.
      waitMs = waitMs < 0 ? static_cast<int>(kCancelPoll.count())
                          : std::min(waitMs, static_cast<int>(kCancelPoll.count()));
    }

    pollfd fds[3];
    int n = 0;
    Fd* owners[3];
    std::string* sinks[3];
    // Only open descriptors are polled. owners and sinks record for each slot which Fd to close
    // and which string gets its bytes; the input pipe has a null sink.
    for (auto [fd, sink] : {std::pair{&outPipe.read, &result.out}, std::pair{&errPipe.read, &result.err}}) {
      if (fd->fd < 0) continue;
      fds[n] = {fd->fd, POLLIN, 0};
      owners[n] = fd;
      sinks[n++] = sink;
    }
    if (inPipe.write.fd >= 0) {
      fds[n] = {inPipe.write.fd, POLLOUT, 0};
      owners[n] = &inPipe.write;
      sinks[n++] = nullptr;
    }
    int ready = ::poll(fds, n, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      kill = true;  // cannot wait any more: do not leave the child behind
      break;
    }
    for (int i = 0; i < n; ++i) {
      // POLLHUP and POLLERR also count as ready; the read or write that follows reports the end of
      // file or the error.
      if (fds[i].revents == 0) continue;
      if (sinks[i]) {
        ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
          size_t take = static_cast<size_t>(got);
          if (options.maxOutput > 0) {
            size_t held = result.out.size() + result.err.size();
            // held never exceeds maxOutput, because every earlier read was cut to fit, so room
            // cannot wrap. Example: cap 100 with 90 held and 64 KiB read keeps 10 bytes and kills
            // the child.
            size_t room = options.maxOutput - held;
            if (take > room) {
              take = room;
              result.tooMuchOutput = kill = true;
            }
          }
          sinks[i]->append(buf, take);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          owners[i]->reset();
        }
      } else {
        // Writes the rest of the input from where the last write stopped; the non-blocking pipe
        // takes as much as fits.
        ssize_t put = ::write(fds[i].fd, input.data() + written, input.size() - written);
        if (put > 0) written += static_cast<size_t>(put);
        // A child that stops reading early (EPIPE) just gets no more input.
        if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) owners[i]->reset();
      }
    }
    if (kill) break;
  }
  // Closing our ends here also closes the child's input if the loop left early.
  inPipe.write.reset();
  outPipe.read.reset();
  errPipe.read.reset();
  // A child may close its output and still run on: the deadline and the cancel
  // flag hold until it has ended.
  int status = 0;
  // Without a deadline or cancel flag, waitpid simply blocks. Otherwise it checks with WNOHANG so
  // that both limits can still end the child.
  const bool bounded = options.deadline.count() > 0 || options.cancel;
  auto nap = std::chrono::milliseconds(1);
  while (!kill) {
    pid_t done = ::waitpid(pid, &status, bounded ? WNOHANG : 0);
    if (done == pid) break;
    // EINTR is retried; any other failure returns an error, and the output collected so far is
    // dropped.
    if (done < 0 && errno != EINTR) return fail(argv[0] + ": " + systemErrorText(errno));
    if (options.deadline.count() > 0 && Clock::now() - start >= options.deadline) {
      result.timedOut = kill = true;
    } else if (options.cancel && options.cancel->load(std::memory_order_relaxed) != 0) {
      result.cancelled = kill = true;
    } else {
      // Usually it is gone a moment after its output closed.
      std::this_thread::sleep_for(nap);
      // Naps between checks grow 1, 2, 4 ... ms, up to 50 ms.
      nap = std::min(nap * 2, std::chrono::milliseconds(50));
    }
  }
  // SIGKILL goes to the whole group through the negative pid, and the child is then reaped so no
  // zombie is left.
  if (kill) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return fail(argv[0] + ": " + systemErrorText(errno));
    }
  }
  // After a kill the status normally shows SIGKILL, so exitCode stays -1 and signal is set.
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  } else {
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace oc
