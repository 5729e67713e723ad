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
#include "support/stdio_program.h"
#include "support/temp_home.h"

namespace oc {
namespace {

namespace fsys = std::filesystem;
using namespace std::chrono_literals;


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
    testing::StdioProgram program(home.path("conf"));
    ASSERT_TRUE(program.send(request));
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
