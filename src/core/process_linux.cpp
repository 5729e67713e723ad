#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/atomic_file.h"
#include "core/fileio.h"
#include "core/process.h"

extern char** environ;

namespace oc {
namespace {

// `outFd` >= 0: the child's standard output goes there (its input and errors to
// /dev/null).
Result<pid_t> spawn(const std::vector<std::string>& argv, ChildStdio stdio, int outFd = -1) {
  if (argv.empty()) return fail("kein Programm angegeben");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else if (stdio == ChildStdio::Null) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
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
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(argv[0] + ": " + systemErrorText(errno));
  }
  if (WIFSIGNALED(status)) return fail(argv[0] + ": beendet durch Signal " + std::to_string(WTERMSIG(status)));
  return WEXITSTATUS(status);
}

Result<int> runUntil(const std::vector<std::string>& argv, std::chrono::steady_clock::time_point deadline,
                     ChildStdio stdio, std::string* output) {
  UniqueFd readEnd, writeEnd;
  if (output) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(argv.empty() ? "pipe" : argv[0] + ": " + systemErrorText(errno));
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    output->clear();
  }
  OC_ASSIGN_OR_RETURN(pid_t pid, spawn(argv, stdio, writeEnd.get()));
  writeEnd.reset();
  // A descriptor that becomes readable when the child ends lets us sleep until then.
  UniqueFd done(int(::syscall(SYS_pidfd_open, pid, 0)));
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return fail(argv[0] + ": " + systemErrorText(errno));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return fail(argv[0] + ": Zeitlimit überschritten");
    }
    pollfd p[2] = {{done.get(), POLLIN, 0}, {readEnd.get(), POLLIN, 0}};
    int wait = int(std::min<int64_t>(left.count(), done.valid() ? 1000 : 10));
    ::poll(p, 2, wait);
    if (readEnd.valid() && (p[1].revents & (POLLIN | POLLHUP))) {
      char buf[8192];
      ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
      if (n > 0 && output->size() < kMaxCapturedOutput) output->append(buf, size_t(n));
      else if (n == 0) readEnd.reset();  // closed: only the exit is left to wait for
    }
  }
  // What the child wrote just before it ended.
  if (readEnd.valid()) {
    char buf[8192];
    ssize_t n;
    while ((n = ::read(readEnd.get(), buf, sizeof buf)) > 0 && output->size() < kMaxCapturedOutput)
      output->append(buf, size_t(n));
  }
  if (output && output->size() > kMaxCapturedOutput) output->resize(kMaxCapturedOutput);
  if (WIFSIGNALED(status)) return fail(argv[0] + ": beendet durch Signal " + std::to_string(WTERMSIG(status)));
  return WEXITSTATUS(status);
}

}  // namespace oc
