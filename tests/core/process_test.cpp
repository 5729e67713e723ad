/*
 * Tests runCaptured, which starts a program, feeds it input and collects its output, error, exit
 * code or signal, under a deadline, an output cap, a cancel flag and a working folder. The helpers
 * sh, alive and vanishes let a test start a shell script and then check, through /proc, that a
 * background helper the script started died with it. The scripts print that helper's pid, so the
 * test can look it up after runCaptured returns.
 */
#include "core/process.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace oc {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

// Running, not a zombie: an orphan is reaped only when init gets round to it.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state letter follows the last ')', since the command name in parentheses may itself hold
  // ')' or spaces: for "123 (sleep) S 1 ...", ')' is at 10 and line[12] is 'S'.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Waits up to two seconds for a process (reparented to init) to die.
bool vanishes(pid_t pid) {
  for (int i = 0; i < 200 && alive(pid); ++i) std::this_thread::sleep_for(10ms);
  return !alive(pid);
}

TEST(RunCaptured, KeepsOutputErrorAndExitApart) {
  auto r = runCaptured(sh("printf 'to out'; printf 'to err' >&2; exit 3"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->out, "to out");
  EXPECT_EQ(r->err, "to err");
  EXPECT_EQ(r->exitCode, 3);
  EXPECT_FALSE(r->ok());

  // The shell kills itself, so there is no exit status: signal is SIGTERM and exitCode stays -1.
  auto killed = runCaptured(sh("kill -TERM $$"));
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->signal, SIGTERM);
  EXPECT_EQ(killed->exitCode, -1);
}

TEST(RunCaptured, BinaryInputAndOutputLargerThanAPipeDoNotDeadlock) {
  // Both directions at once well past the pipe buffers: a loop that wrote all input
  // before reading would hang here.
  std::string data;
  // The i * 7 % 256 pattern runs through every byte value, NUL included.
  for (int i = 0; i < 3 * 1024 * 1024; ++i) data.push_back(static_cast<char>(i * 7 % 256));
  RunOptions o;
  o.input = data;
  o.deadline = 30s;
  auto r = runCaptured({"cat"}, o);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->ok());
  EXPECT_EQ(r->out.size(), data.size());
  // EXPECT_TRUE on == keeps a 3 MiB string out of the failure message.
  EXPECT_TRUE(r->out == data);
}

TEST(RunCaptured, ChildThatIgnoresItsInputDoesNotBreakUs) {
  RunOptions o;
  o.input = std::string(4 * 1024 * 1024, 'x');
  o.deadline = 30s;
  auto r = runCaptured(sh("exec 0<&-; echo done"), o);  // EPIPE, not SIGPIPE for us
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->ok());
  EXPECT_EQ(r->out, "done\n");
}

TEST(RunCaptured, DeadlineKillsTheWholeGroup) {
  struct Case {
    const char* what;
    const char* script;
  } cases[] = {
      {"helper keeps the pipes open", "sleep 30 & echo $!; wait"},
      {"child closed its output first", "sleep 30 & echo $!; exec >&- 2>&-; wait"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions o;
    o.deadline = 300ms;
    auto r = runCaptured(sh(c.script), o);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->timedOut);
    EXPECT_EQ(r->signal, SIGKILL);
    // out holds only the helper's pid from "echo $!"; stoi stops at the newline.
    pid_t helper = std::stoi(r->out);
    EXPECT_TRUE(vanishes(helper)) << "the helper " << helper << " outlived the deadline";
  }
}

TEST(RunCaptured, OutputCapEndsAChildThatWritesWithoutEnd) {
  // Output and error count together; a helper the child started dies with it.
  RunOptions o;
  o.maxOutput = 1 << 20;
  o.deadline = 30s;
  // The pid goes to the error stream, which stays short, so stoi can read it, while yes fills the
  // output.
  auto r = runCaptured(sh("sleep 30 & echo $! >&2; yes; wait"), o);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->tooMuchOutput);
  EXPECT_FALSE(r->timedOut);
  EXPECT_FALSE(r->ok());
  // The cap is exact: output and error together come to 1 << 20 = 1048576 bytes.
  EXPECT_EQ(r->out.size() + r->err.size(), size_t(1) << 20);
  EXPECT_TRUE(vanishes(std::stoi(r->err))) << "the helper outlived the cap";

  o.maxOutput = 5;  // exactly the cap is still whole
  auto fits = runCaptured(sh("printf abcde"), o);
  ASSERT_TRUE(fits);
  EXPECT_TRUE(fits->ok());
  EXPECT_EQ(fits->out, "abcde");
}

TEST(RunCaptured, CancelFlagEndsTheChild) {
  std::atomic<int32_t> cancel{0};
  RunOptions o;
  o.cancel = &cancel;
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    cancel = 1;
  });
  auto r = runCaptured(sh("sleep 30"), o);
  stopper.join();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->cancelled);
  EXPECT_FALSE(r->timedOut);
}

TEST(RunCaptured, WorkingFolderAndStartFailures) {
  // canonical resolves links, so the path compares equal to the one pwd prints.
  auto dir = std::filesystem::canonical(std::filesystem::temp_directory_path());
  RunOptions o;
  o.workDir = dir.string();
  auto r = runCaptured({"pwd"}, o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, dir.string() + "\n");

  EXPECT_FALSE(runCaptured({"oc-no-such-program-here"}));
  // An empty argument list fails instead of starting anything.
  EXPECT_FALSE(runCaptured({}));
  o.workDir = "/no/such/folder";
  EXPECT_FALSE(runCaptured({"pwd"}, o));
}

}  // namespace
}  // namespace oc
