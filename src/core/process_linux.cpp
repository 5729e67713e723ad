#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/atomic_file.h"
#include "core/process.h"

extern char** environ;

namespace oc {
namespace {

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

}  // namespace oc
