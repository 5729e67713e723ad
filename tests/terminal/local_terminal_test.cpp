#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "support/temp_home.h"
#include "terminal/pty.h"
#include "terminal/term_watch.h"

namespace oc {
namespace {

using testing::callMethod;
using testing::typed;
using namespace std::chrono_literals;

int openDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// The shell's process id, from the output of `echo pid-$$`.
pid_t shellPid(const std::string& output) {
  std::smatch m;
  return std::regex_search(output, m, std::regex("pid-(\\d+)")) ? std::stoi(m[1]) : -1;
}

// True once no process of that id exists, not even as a zombie of ours.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class LocalTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shell must see its own TERM, whatever ours says.
    ::setenv("TERM", "dumb", 1);
    registerAllBindings(registry, app);
  }
  void TearDown() override { ::unsetenv("TERM"); }

  std::string open(const std::string& folder) {
    Json id;
    std::string err = callMethod(registry, "OpenLocalTerminal", {folder}, &id);
    EXPECT_EQ(err, "");
    return err.empty() ? id.get<std::string>() : "";
  }
  void type(const std::string& id, const std::string& text) {
    EXPECT_EQ(callMethod(registry, "TermInput", typed(id, text)), "");
  }

  testing::TempHome home;
  EventHub events;
  testing::TermWatch watch{events};
  App app{events};
  Registry registry;
};

TEST_F(LocalTerminal, RunsInTheFolderAndTheLastOutputComesBeforeTheExit) {
  home.makeDir("work dir");
  std::string id = open(home.path("work dir"));
  ASSERT_FALSE(id.empty());
  // $((…)) makes the output differ from the echo of the typed line.
  type(id, "echo \"term=$TERM\"; pwd; echo mark-$((1+1))\n");
  ASSERT_TRUE(watch.waitText(id, "mark-2")) << watch.output(id);
  std::string out = watch.output(id);
  EXPECT_NE(out.find("term=xterm-256color"), std::string::npos) << out;
  EXPECT_NE(out.find(home.path("work dir")), std::string::npos) << out;

  type(id, "printf 'last-%s\\n' words; exit\n");
  ASSERT_TRUE(watch.waitExit(id));
  EXPECT_NE(watch.output(id).find("last-words"), std::string::npos) << watch.output(id);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(watch.exits(id), 1);
  EXPECT_FALSE(watch.dataAfterExit(id));
  EXPECT_EQ(callMethod(registry, "TermInput", typed(id, "ls\n")), "Terminal nicht gefunden");
  EXPECT_EQ(callMethod(registry, "TermResize", {id, 100, 30}), "");
}

TEST_F(LocalTerminal, StartFolders) {
  std::vector<char> cwd(4096);
  ASSERT_NE(::getcwd(cwd.data(), cwd.size()), nullptr);
  std::string id = open("");  // our own working folder
  type(id, "pwd; echo mark-$((2+2))\n");
  ASSERT_TRUE(watch.waitText(id, "mark-4"));
  EXPECT_NE(watch.output(id).find(std::string(cwd.data()) + "\r\n"), std::string::npos) << watch.output(id);

  std::string err = callMethod(registry, "OpenLocalTerminal", {home.path("missing")});
  EXPECT_EQ(err.rfind("Shell starten: " + home.path("missing") + ": ", 0), 0u) << err;
}

TEST_F(LocalTerminal, LargeOutputArrivesInChunksThatRejoinExactly) {
  std::string data(100000, ' ');
  std::mt19937 rng(7);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (char& c : data) c = alphabet[rng() % alphabet.size()];
  home.writeFile("big.txt", data);
  std::string id = open(home.home());
  type(id, "cat big.txt; echo; echo mark-$((2+3))\n");
  ASSERT_TRUE(watch.waitText(id, "mark-5", 20s));
  EXPECT_NE(watch.output(id).find(data), std::string::npos);
  EXPECT_GE(watch.dataEvents(id), 4);
}

// A shell that prints without end while the page takes nothing: the output stops
// near the window instead of piling up; acknowledged, it flows again, and an
// interrupt typed meanwhile ends the flood within a second.
TEST_F(LocalTerminal, OutputWaitsForTheAcknowledgementsOfThePage) {
  std::string id = open(home.home());
  type(id, "yes 0123456789abcdefghijklmnopqrstuvwxyz\n");
  auto size = [&] { return static_cast<int64_t>(watch.output(id).size()); };
  ASSERT_TRUE(watch.waitOutput(id, [](const std::string& o) { return o.size() > 500000; }));
  std::this_thread::sleep_for(800ms);
  const int64_t held = size();
  EXPECT_LE(held, kTermWindow + 2 * static_cast<int64_t>(kTermChunk));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(size(), held);  // nothing read while nothing is acknowledged

  // Acknowledged, more comes.
  EXPECT_EQ(callMethod(registry, "TermAck", {id, held}), "");
  ASSERT_TRUE(watch.waitOutput(id, [&](const std::string& o) { return static_cast<int64_t>(o.size()) > held + 100000; }));

  // An interrupt while the page keeps up: what was held back drains, then the shell is back.
  type(id, "\x03");
  type(id, "echo done-$((4+5))\n");
  const auto typedAt = std::chrono::steady_clock::now();
  int64_t acked = held;
  bool back = false;
  while (!back && std::chrono::steady_clock::now() - typedAt < 10s) {
    const std::string out = watch.output(id);
    back = out.find("done-9") != std::string::npos;
    EXPECT_EQ(callMethod(registry, "TermAck", {id, static_cast<int64_t>(out.size()) - acked}), "");
    acked = static_cast<int64_t>(out.size());
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(back);
  EXPECT_LT(std::chrono::steady_clock::now() - typedAt, 1s);
  // An acknowledgement for a closed terminal is no error.
  callMethod(registry, "CloseTerminal", {id});
  EXPECT_EQ(callMethod(registry, "TermAck", {id, 5}), "");
}

// A change of folder is typed only into the shell itself, never into a program it
// runs in the foreground (an editor, a pager, a database prompt).
TEST_F(LocalTerminal, TellsWhetherTheShellItselfHasTheTerminal) {
  std::string id = open(home.home());
  auto idle = [&] {
    Json answer;
    EXPECT_EQ(callMethod(registry, "TermShellIdle", {id}, &answer), "");
    return answer.is_boolean() && answer.get<bool>();
  };
  auto becomes = [&](bool want) {
    for (int i = 0; i < 200; ++i) {
      if (idle() == want) return true;
      std::this_thread::sleep_for(25ms);
    }
    return false;
  };
  type(id, "echo ready-$((1+1))\n");
  ASSERT_TRUE(watch.waitText(id, "ready-2"));
  EXPECT_TRUE(becomes(true));
  type(id, "cat\n");  // a program that reads the terminal, like a prompt of its own
  EXPECT_TRUE(becomes(false));
  // Ctrl+C only once cat itself reads (it echoes a line back): in the moment between
  // the shell handing over the terminal and cat starting, the key would be lost.
  type(id, "in-cat\n");
  ASSERT_TRUE(watch.waitText(id, "in-cat\r\nin-cat"));
  type(id, "\x03");
  EXPECT_TRUE(becomes(true));
  Json unknown;
  EXPECT_EQ(callMethod(registry, "TermShellIdle", {"s0000000000000000"}, &unknown), "");
  EXPECT_EQ(unknown, Json(false));
}

TEST_F(LocalTerminal, BadInputWritesNothingAndSizesReachTheShell) {
  std::string id = open(home.home());
  // "enF4dg==" is "zqxv".
  for (const char* bad : {"enF4dg==!", "enF4dg=A", "enF4d", "en F4dg=="}) {
    std::string err = callMethod(registry, "TermInput", {id, bad});
    EXPECT_NE(err.find("Base64"), std::string::npos) << bad << ": " << err;
  }
  EXPECT_EQ(callMethod(registry, "TermResize", {id, 0, 10}), "");
  EXPECT_EQ(callMethod(registry, "TermResize", {id, 10, -1}), "");
  type(id, "stty size; echo mark-$((3+4))\n");
  ASSERT_TRUE(watch.waitText(id, "mark-7"));
  EXPECT_NE(watch.output(id).find("24 80"), std::string::npos) << watch.output(id);
  EXPECT_EQ(watch.output(id).find("zqxv"), std::string::npos) << watch.output(id);

  EXPECT_EQ(callMethod(registry, "TermResize", {id, 120, 40}), "");
  type(id, "stty size; echo mark-$((4+4))\n");
  ASSERT_TRUE(watch.waitText(id, "mark-8"));
  EXPECT_NE(watch.output(id).find("40 120"), std::string::npos) << watch.output(id);

  EXPECT_EQ(callMethod(registry, "TermInput", typed("s0123456789abcdef", "x")), "Terminal nicht gefunden");
  EXPECT_EQ(callMethod(registry, "TermResize", {"s0123456789abcdef", 80, 24}), "");
}

TEST_F(LocalTerminal, CloseEndsTheShellOnceAndLeavesNothingBehind) {
  int before = openDescriptors();
  std::string id = open(home.home());
  // A background job that ignores the hangup keeps the terminal's other end
  // open; the exit must not wait for it.
  type(id, "(trap '' HUP; sleep 4) & echo pid-$$\n");
  ASSERT_TRUE(watch.waitOutput(id, [](const std::string& o) { return shellPid(o) > 0; }));
  pid_t pid = shellPid(watch.output(id));

  EXPECT_EQ(callMethod(registry, "CloseTerminal", {id}), "");
  EXPECT_EQ(callMethod(registry, "CloseTerminal", {id}), "");
  ASSERT_TRUE(watch.waitExit(id));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(watch.exits(id), 1);
  EXPECT_TRUE(gone(pid));
  // The descriptors go when the last thread lets go of the shell, just after.
  for (int i = 0; i < 40 && openDescriptors() != before; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(openDescriptors(), before);
}

TEST(LocalTerminalExit, EndingTheProgramEndsEveryShellWithItsExitEvent) {
  testing::TempHome home;
  EventHub events;
  testing::TermWatch watch(events);
  std::vector<std::string> ids;
  std::vector<pid_t> pids;
  {
    App app(events);
    for (int i = 0; i < 2; ++i) {
      auto id = openLocalTerminal(app.terminals(), home.home());
      ASSERT_TRUE(id.has_value()) << id.error().message;
      ASSERT_TRUE(app.terminals().input(*id, base64Encode("echo pid-$$\n")).has_value());
      ASSERT_TRUE(watch.waitOutput(*id, [](const std::string& o) { return shellPid(o) > 0; }));
      ids.push_back(*id);
      pids.push_back(shellPid(watch.output(*id)));
    }
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(watch.exits(ids[i]), 1);
    EXPECT_TRUE(gone(pids[i]));
  }
}

TEST(LocalShellSetup, ProgramAndEnvironment) {
  const char* env[] = {"TERM=dumb", "HOME=/h", "TERMINAL=x", "TERM=vt100", nullptr};
  EXPECT_EQ(shellEnvironment(const_cast<char**>(env), "xterm-256color"),
            (std::vector<std::string>{"HOME=/h", "TERMINAL=x", "TERM=xterm-256color"}));

  const char* old = std::getenv("SHELL");
  std::string saved = old ? old : "";
  ::setenv("SHELL", "/bin/sh", 1);
  EXPECT_EQ(localShellProgram(), "/bin/sh");
  // A SHELL that cannot run gives way to the account's shell.
  ::setenv("SHELL", "/no/such/shell", 1);
  std::string fallback = localShellProgram();
  EXPECT_NE(fallback, "/no/such/shell");
  EXPECT_EQ(::access(fallback.c_str(), X_OK), 0);
  if (old) ::setenv("SHELL", saved.c_str(), 1);
  else ::unsetenv("SHELL");
}

}  // namespace
}  // namespace oc
