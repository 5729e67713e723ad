/*
 * Tests the table of running jobs: each start hands back a handle whose control shows stop and
 * pause requests, by the job's id or by its kind, and the job ends when its handle goes out of
 * scope. startAlone refuses a second job of a kind that is already running. The last test calls
 * each bound method whose jobs can be stopped, and from the start hook it calls the matching
 * no-argument stop method, then checks the answer, the start and end notices, and that nothing was
 * written.
 */
#include "core/job.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/craft.h"
#include "support/bound_jobs.h"
#include "support/temp_home.h"
#include "sync/synccompare.h"

namespace oc {
namespace {

TEST(JobTable, StopsAndPausesReachTheirOwnJobsOnly) {
  std::vector<std::string> told;
  // The two callbacks record each start and each end, in the order the table calls them.
  JobTable table({[&](const JobInfo& j) {
                    told.push_back("start " + std::string(jobKindName(j.kind)) + " " + j.subject);
                  },
                  [&](int64_t id) { told.push_back("end " + std::to_string(id)); }});
  // Kept outside the block, because the handles are gone by the time the end notices are checked.
  int64_t firstId = 0;
  {
    auto a = table.start(JobKind::Extract, "a.zip");
    auto b = table.start(JobKind::Extract, "b.zip");
    auto c = table.start(JobKind::FolderCompare, "x ↔ y");
    firstId = a.id();
    EXPECT_NE(a.id(), b.id());
    // These copies still see the stops and pauses made after they were taken.
    const JobControl ca = a.control(), cb = b.control(), cc = c.control();

    table.stop(a.id());
    table.stop(a.id() + 1000);  // no such job: nothing happens
    EXPECT_TRUE(ca.cancelled());
    EXPECT_FALSE(cb.cancelled());

    table.pause(b.id(), true);
    EXPECT_TRUE(cb.paused());
    EXPECT_FALSE(ca.paused());
    // Clearing the pause by kind affects b, which was paused by its id.
    table.pauseKind(JobKind::Extract, false);
    EXPECT_FALSE(cb.paused());

    table.stopKind(JobKind::Extract);
    EXPECT_TRUE(cb.cancelled());
    EXPECT_FALSE(cc.cancelled()) << "another kind";
    // running() asks about a kind, not about a single job.
    EXPECT_TRUE(table.running(JobKind::FolderCompare));
    EXPECT_FALSE(table.running(JobKind::Copy));
  }
  // Leaving the block destroyed the three handles, so no Extract job runs any more.
  EXPECT_FALSE(table.running(JobKind::Extract));
  table.stop(firstId);  // ended meanwhile: harmless
  // Jobs end in the reverse order in which their handles were made, and the ids count up from a's;
  // if a had id 7, the ends read "end 9", "end 8", "end 7".
  auto end = [&](int64_t offset) { return "end " + std::to_string(firstId + offset); };
  EXPECT_EQ(told, (std::vector<std::string>{"start extract a.zip", "start extract b.zip", "start folderCompare x ↔ y",
                                            end(2), end(1), end(0)}));
}

TEST(JobTable, OneAtATimeAndNoStopKeptForTheNextJob) {
  JobTable table;
  {
    // The result is falsy when a job of the same kind is already running.
    auto copy = table.startAlone(JobKind::Copy, "/dst");
    ASSERT_TRUE(copy);
    EXPECT_FALSE(table.startAlone(JobKind::Copy, "/elsewhere"));
    // This handle is a temporary, so that Sync job ends at the end of the statement.
    EXPECT_TRUE(table.startAlone(JobKind::Sync, "a → b")) << "another kind may run beside it";
  }
  // A stop or pause pressed while nothing of the kind runs is gone with it.
  table.stopKind(JobKind::Copy);
  // Both requests were made while no Copy job was running, and the new job below shows neither.
  table.pauseKind(JobKind::Copy, true);
  auto next = table.startAlone(JobKind::Copy, "/dst");
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->control().cancelled());
  EXPECT_FALSE(next->control().paused());
}

// Each no-argument stop method ends the job of its kind, which the hook stops
// right after it entered the table; every job is told by its start and its end.
TEST(BoundJobs, TheNoArgumentStopsEndTheirKind) {
  testing::TempHome home;
  home.writeFile("src/a.txt", "a");
  home.writeFile("src/sub/b.txt", "b");
  home.makeDir("dst");
  // A tar archive with one entry, for the extract case.
  home.writeFile("a.tar", testing::tarArchive({{"x.txt", "x"}}));
  const Json syncParams = {{"srcPath", home.path("src")}, {"dstPath", home.path("dst")}, {"mode", "mirror"},
                           {"compare", "datesize"}, {"deletePolicy", "trash"}};
  const Json copyJob = {{"items", {home.path("src")}}, {"destDir", home.path("dst")}, {"srcLocal", true},
                        {"dstLocal", true}, {"mode", "replace"}};
  // Each case holds a method and its arguments, the stop method and job kind that go with it, the
  // expected ok flag, and a piece of the answer that shows the stop took effect.
  struct Case {
    std::string method;
    Json args;
    std::string stop, kind;
    bool ok;
    std::string answer;  // a part of the answer that shows the stop
  } cases[] = {
      {"CopyItems", Json::array({copyJob}), "CopyCancel", "copy", true, "abgebrochen"},
      {"SyncApply",
       Json::array({syncParams, Json::array({Json{{"rel", "a.txt"}, {"action", "new"}, {"size", 1}}})}),
       "SyncCancel", "sync", true, R"("cancelled":true)"},
      {"SyncCompare", Json::array({syncParams}), "SyncCompareCancel", "syncCompare", true, kSyncCancelledCode},
      {"FolderCompare", Json::array({home.path("src"), home.path("dst"), "datesize", Json::array(), false, 0}),
       "FolderCompareCancel", "folderCompare", true, R"("cancelled":true)"},
      {"ExtractArchive", Json::array({home.path("a.tar"), home.path("out")}), "ExtractCancel", "extract", false,
       kCancelledText},
      {"DirSize", Json::array({"", home.path("src"), true}), "DirSizeCancel", "dirSize", true, R"("partial":true)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // A fresh binding for each case, so the started and ended jobs belong to this case alone.
    testing::BoundJobs b;
    // The stop is called as soon as a job of the case's kind is started, so the method finds
    // itself stopped near its beginning.
    b.onStart = [&](const testing::SeenJob& job) {
      if (job.kind == c.kind) b.call(c.stop, Json::array());
    };
    CallOutcome out = b.call(c.method, c.args);
    EXPECT_EQ(out.ok, c.ok) << out.text;
    EXPECT_NE(out.text.find(c.answer), std::string::npos) << out.text;
    // Exactly one job was started, it has the case's kind, and it was also reported as ended.
    auto jobs = b.started(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].kind, c.kind);
    EXPECT_TRUE(b.ended(jobs[0].id));
  }
  // The stopped copy and sync left the destination empty, and the stopped extraction created no
  // out/a.
  EXPECT_TRUE(testing::namesIn(home.path("dst")).empty()) << "the stopped copy and sync wrote nothing";
  EXPECT_FALSE(std::filesystem::exists(home.path("out/a")));
}

}  // namespace
}  // namespace oc
