// The real window, run offscreen: the page loads and talks to the backend, the
// geometry survives a close, and a second launch hands over to the first.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "support/temp_home.h"

extern char** environ;

namespace oc {
namespace {

using namespace std::chrono_literals;

// One run of the program with the test's home, its own runtime folder (so the
// single-instance socket is private to the test) and no display.
class Launch {
 public:
  Launch(const testing::TempHome& home, const std::vector<std::string>& args, const std::string& cwd = "") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("XDG_RUNTIME_DIR=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(v);
    }
    env.push_back("XDG_RUNTIME_DIR=" + home.path("run"));
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<std::string> argv{ORLITH_BIN};
    argv.insert(argv.end(), args.begin(), args.end());

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    outPath_ = home.path("out-" + std::to_string(++count_) + ".txt");
    posix_spawn_file_actions_addopen(&files, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&files, cwd.c_str());
    auto cargv = cStrings(argv);
    auto cenv = cStrings(env);
    if (int err = posix_spawn(&pid_, ORLITH_BIN, &files, nullptr, cargv.data(), cenv.data())) {
      ADD_FAILURE() << "cannot start " << ORLITH_BIN << ": " << std::strerror(err);
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&files);
  }
  ~Launch() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The exit code, or nothing when it still runs after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!status_ && pid_ > 0) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      else if (std::chrono::steady_clock::now() > end) break;
      else std::this_thread::sleep_for(20ms);
    }
    return status_;
  }
  bool running() { return pid_ > 0 && !wait(0ms); }
  void kill() {
    ::kill(pid_, SIGKILL);
    wait(10s);
  }
  std::string output(const testing::TempHome& home) const { return home.readFile(outPath_); }

 private:
  static std::vector<char*> cStrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
  }
  static inline int count_ = 0;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string outPath_;
};

class DesktopWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.makeDir("run");
    ::chmod(home_.path("run").c_str(), 0700);
  }
  // Runs the self-check and returns its exit code (nothing on a hang).
  std::optional<int> smoke(const std::string& shot) {
    Launch run(home_, {"--smoke-test=" + shot});
    auto rc = run.wait(60s);
    if (rc != 0) ADD_FAILURE() << run.output(home_);
    return rc;
  }
  // Waits until the single-instance socket exists and is not the file `stale`
  // (told apart by inode and change time); returns its identity, "" on a timeout.
  std::string waitForSocket(const std::string& stale = "") {
    std::string socket = home_.path("run/io.orlith.commander-" + std::to_string(::getuid()));
    for (int i = 0; i < 300; ++i) {
      struct stat st{};
      if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        std::string id = std::to_string(st.st_ino) + "@" + std::to_string(st.st_ctim.tv_sec) + "." +
                         std::to_string(st.st_ctim.tv_nsec);
        if (id != stale) return id;
      }
      std::this_thread::sleep_for(100ms);
    }
    return "";
  }
  testing::TempHome home_;
};

TEST_F(DesktopWindow, PageLoadsCallsTheBackendAndIsNotBlank) {
  home_.writeFile("hello.txt", "hi");
  std::string shot = home_.path("shot.png");
  // The self-check also follows a link, navigates away and asks for an outside
  // address: the link reaches the browser hook, the rest is refused.
  Launch run(home_, {"--smoke-test=" + shot});
  ASSERT_EQ(run.wait(60s), 0) << run.output(home_);
  std::string out = run.output(home_);
  EXPECT_NE(out.find("request refused: http://198.51.100.7/probe"), std::string::npos) << out;
  EXPECT_NE(out.find("link handed to the browser: https://example.org/clicked"), std::string::npos) << out;
  EXPECT_EQ(out.find("example.net"), std::string::npos) << out;
  std::string png = home_.readFile(shot);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(DesktopWindow, GeometryIsRestoredAndStoredOnClose) {
  struct Case {
    const char* stored;
    const char* expected;  // the record written by the close; absent keys are not checked
  } cases[] = {
      {R"({"X":100,"Y":50,"W":1000,"H":700,"Maximised":false})",
       R"({"X":100,"Y":50,"W":1000,"H":700,"Maximised":false})"},
      // Restored, but the window's minimum width still holds.
      {R"({"X":100,"Y":50,"W":800,"H":600,"Maximised":false})", R"({"X":100,"Y":50,"W":900,"H":600})"},
      // Too small to restore: the initial size.
      {R"({"X":100,"Y":50,"W":399,"H":600,"Maximised":false})", R"({"W":1340,"H":820,"Maximised":false})"},
      {R"({"X":7,"Y":7,"W":1,"H":1,"Maximised":true})", R"({"X":0,"Y":0,"W":0,"H":0,"Maximised":true})"},
  };
  std::string file = home_.configPath("window.json");
  for (const auto& c : cases) {
    home_.writeFile(".config/OrlithCommander/window.json", c.stored);
    ASSERT_EQ(smoke(home_.path("shot.png")), 0) << c.stored;
    auto got = parseJson(home_.readFile(file));
    ASSERT_TRUE(got) << c.stored;
    Json expected = *parseJson(c.expected);
    for (const auto& [key, value] : expected.items())
      EXPECT_EQ((*got)[key], value) << c.stored << " -> " << dumpJson(*got) << ", key " << key;
  }
}

TEST_F(DesktopWindow, SecondLaunchHandsOverAndEnds) {
  home_.writeFile("notes.md", "# notes\n");
  Launch first(home_, {});
  std::string firstSocket = waitForSocket();
  ASSERT_NE(firstSocket, "") << "exit " << first.wait(0ms).value_or(-1) << ": " << first.output(home_);

  // It ends with 0 only after the running instance acknowledged the request.
  Launch second(home_, {"notes.md"}, home_.home());
  EXPECT_EQ(second.wait(15s), 0) << second.output(home_);
  EXPECT_TRUE(first.running());

  // A crashed instance leaves its socket file behind; the next launch takes over
  // and is itself reachable by the one after.
  first.kill();
  Launch third(home_, {});
  ASSERT_NE(waitForSocket(firstSocket), "") << third.output(home_);
  Launch fourth(home_, {"notes.md"}, home_.home());
  EXPECT_EQ(fourth.wait(15s), 0) << fourth.output(home_);
  EXPECT_TRUE(third.running()) << third.output(home_);
}

}  // namespace
}  // namespace oc
