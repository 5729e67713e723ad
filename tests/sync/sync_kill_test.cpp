// The real program killed (SIGKILL) at a few moments of an apply of 20,000 small
// new files: whatever it left under a final name is either the whole file with its
// time or planned again by the next compare, and the next run clears the rest.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "bridge/codec.h"
#include "sync/syncapply.h"
#include "sync/synccompare.h"
#include "support/temp_home.h"

namespace oc {
namespace {

namespace fsys = std::filesystem;
using namespace std::chrono_literals;

// orlith-commander --stdio with one request sent; its output read line by line.
class Program {
 public:
  Program(const std::string& home, const std::string& request) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      int devNull = ::open("/dev/null", O_WRONLY);
      ::dup2(devNull, 2);
      ::setenv("HOME", home.c_str(), 1);
      ::execl(ORLITH_BIN, ORLITH_BIN, "--stdio", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    std::string text = request + "\n";
    for (size_t at = 0; at < text.size();) {
      ssize_t n = ::write(in_, text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
  }
  ~Program() {
    kill();
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }
  // The next line that contains `part`, or nothing after `limit`.
  bool waitFor(const std::string& part, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
        bool hit = buffer_.compare(0, nl, part) == 0 || buffer_.substr(0, nl).find(part) != std::string::npos;
        buffer_.erase(0, nl + 1);
        if (hit) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[65536];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

TEST(SyncKill, AKilledApplyLeavesWholeFilesOrPlansThemAgain) {
  testing::TempHome home;
  constexpr int kFiles = 20000;
  auto content = [](int n) { return "file " + std::to_string(n) + " " + std::string(200 + n % 1500, 'a' + n % 26); };
  auto rel = [](int n) { return "d" + std::to_string(n / 1000) + "/f" + std::to_string(n) + ".txt"; };
  for (int n = 0; n < kFiles; ++n) {
    home.writeFile("src/" + rel(n), content(n));
    testing::setFileMtime(home.path("src/" + rel(n)), 100000 + n);
  }
  SyncParams p;
  p.SrcPath = home.path("src");
  p.DstPath = home.path("dst");
  p.Mode = "update";
  p.Compare = "datesize";
  p.DeletePolicy = "trash";

  // Every file on the destination that differs from its source must be planned.
  auto check = [&](const std::string& moment) {
    SyncResult plan = syncCompare(nullptr, p, {});
    EXPECT_EQ(plan.Error, "") << moment;
    std::set<std::string> planned;
    for (const auto& a : plan.Actions) planned.insert(a.Rel);
    int landed = 0;
    for (int n = 0; n < kFiles; ++n) {
      std::string path = home.path("dst/" + rel(n));
      if (!fsys::exists(path)) continue;
      ++landed;
      if (testing::TempHome::readFile(path) != content(n) || testing::fileMtime(path) != 100000 + n)
        EXPECT_TRUE(planned.count(rel(n))) << moment << ": " << rel(n) << " differs and is not planned";
    }
    return landed;
  };

  // Killed at the start, at the first progress report and a little after one.
  int landedBefore = 0;
  bool cutShort = false;  // some run was killed before it ended
  for (auto after : {std::optional<int>(), std::optional<int>(0), std::optional<int>(120)}) {
    SyncResult plan = syncCompare(nullptr, p, {});
    ASSERT_EQ(plan.Error, "");
    std::string request = R"({"id":1,"method":"SyncApply","args":[)" + toJsonText(p) + "," + toJsonText(plan.Actions) + "]}";
    Program program(home.path("conf"), request);
    std::string moment = "killed at the start";
    if (after) {
      program.waitFor(R"("event":"sync:progress")", 20s);
      std::this_thread::sleep_for(std::chrono::milliseconds(*after));
      moment = "killed " + std::to_string(*after) + " ms after a report";
    } else {
      std::this_thread::sleep_for(40ms);
    }
    program.kill();
    int landed = 0;
    ASSERT_NO_FATAL_FAILURE(landed = check(moment));
    EXPECT_GE(landed, landedBefore);
    landedBefore = landed;
    cutShort = cutShort || landed < kFiles;
  }
  EXPECT_TRUE(cutShort) << "every run ended before its kill; the test shows nothing";

  // The next run completes the tree and leaves no temporary behind.
  SyncResult plan = syncCompare(nullptr, p, {});
  auto r = syncApply(nullptr, p, plan.Actions, {});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->Skipped.empty());
  for (const auto& e : fsys::recursive_directory_iterator(home.path("dst")))
    EXPECT_EQ(e.path().filename().string().find(".oc-"), std::string::npos) << e.path();
  EXPECT_TRUE(syncCompare(nullptr, p, {}).Actions.empty());
}

}  // namespace
}  // namespace oc
