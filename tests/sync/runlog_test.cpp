/*
 * Checks that a sync run's log names each completed step and each failure and ends with a count
 * line, and that old logs are pruned to the newest kRunLogsKept.
 */
#include "sync/runlog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.h"

namespace oc {
namespace {

namespace fsys = std::filesystem;

// A run's log has a line for each step done and each failure; the newest 20 logs stay.
TEST(SyncRunLog, OneLinePerStepAndTheLastTwentyRuns) {
  testing::TempHome home;
  home.writeFile("src/a.txt", "a");
  home.writeFile("dst/gone.txt", "g");
  SyncParams p;
  p.SrcPath = home.path("src");
  p.DstPath = home.path("dst");
  p.Mode = "mirror";
  p.Compare = "datesize";
  p.DeletePolicy = "trash";
  // In mirror mode the compare plans "new a.txt" and the trash deletion of gone.txt.
  SyncResult plan = syncCompare(nullptr, p, {});
  // This source file does not exist, so applying it yields the one failure behind the "FEHLER"
  // line and "1 Fehler".
  plan.Actions.push_back({"missing.txt", "", "", "new", false, 1});
  auto run = syncApply(nullptr, p, plan.Actions, {});
  ASSERT_TRUE(run) << run.error().message;
  const std::string folder = home.path("conf/sync-logs");
  auto path = writeRunLog(folder, p, *run, 1700000000);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, folder + "/sync-20231114-221320.log");
  std::string text = testing::TempHome::readFile(*path);
  EXPECT_NE(text.find("\nnew a.txt\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ndelete gone.txt -> .OrlithTrash/gone.txt\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nFEHLER new missing.txt: "), std::string::npos) << text;
  EXPECT_NE(text.find("# 1 neu, 0 aktualisiert, 0 verschoben, 1 gelöscht, 1 Fehler\n"), std::string::npos) << text;

  // Two runs in one second keep both; beyond twenty the oldest go.
  auto second = writeRunLog(folder, p, *run, 1700000000);
  ASSERT_TRUE(second);
  // A second log at the same timestamp gets a "-2" suffix instead of replacing the first.
  EXPECT_EQ(*second, folder + "/sync-20231114-221320-2.log");
  // Twenty more logs a minute apart make 22 in all, so pruning must remove the oldest, including
  // the first.
  for (int i = 1; i <= 20; ++i) ASSERT_TRUE(writeRunLog(folder, p, *run, 1700000000 + i * 60));
  EXPECT_EQ(testing::namesIn(folder).size(), kRunLogsKept);
  EXPECT_FALSE(fsys::exists(*path));
  // i = 20 adds 1200 s, so the newest name is 20 minutes after the first.
  EXPECT_EQ(newestRunLog(folder), folder + "/sync-20231114-223320.log");
  // A folder that does not exist gives an empty string, not an error.
  EXPECT_EQ(newestRunLog(home.path("nothing")), "");
}

}  // namespace
}  // namespace oc
