/*
 * Exercises folder comparison end to end on real temporary trees: row order and status, the
 * per-folder summaries, how links and type mismatches are compared, how the roots are checked
 * before the walk, pairing by file stem, the entry limit, cancellation, and how the stop of a
 * paused job interacts with a second run. Each test builds both sides with TempHome, pins
 * modification times where status depends on them, and reads the result through the small helpers
 * below. The limit and cancel cases also check that a refused or stopped compare carries no
 * Entries at all.
 */
#include "compare/foldercmp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "support/bound_jobs.h"
#include "support/temp_home.h"

namespace oc {
namespace {

// Parameter order differs from the request's field order (exclude comes before ignoreExt and limit
// there), so callers can drop the trailing options; no progress callback or job control is passed.
FolderCmpResult compare(const std::string& l, const std::string& r, const std::string& method = "datesize",
                        bool ignoreExt = false, int64_t limit = 0, std::vector<std::string> exclude = {}) {
  FolderCompareRequest req{l, r, method, std::move(exclude), ignoreExt, limit, nullptr};
  return folderCompare(req, nullptr);
}

// "rel status" for every row, in the result's order.
std::vector<std::string> rows(const FolderCmpResult& r) {
  std::vector<std::string> out;
  // A folder row gets a trailing slash, so "Sub same/" is a folder while "same.txt same" is a
  // file.
  for (const auto& e : *r.Entries) out.push_back(e.Rel + " " + e.Status + (e.IsDir ? "/" : ""));
  return out;
}

TEST(FolderCompare, RowsStatusesAndFolderSummaries) {
  testing::TempHome home;
  home.writeFile("L/same.txt", "x");
  home.writeFile("R/same.txt", "x");
  home.writeFile("L/size.txt", "x");
  home.writeFile("R/size.txt", "xy");
  home.writeFile("L/Sub/time.txt", "x");
  home.writeFile("R/Sub/time.txt", "x");
  home.writeFile("L/Sub/deep/only-left.txt", "");
  home.writeFile("R/only-right.txt", "");
  home.writeFile("L/mixed", "a file on the left");
  home.makeDir("R/mixed");
  home.writeFile("L/.OrlithTrash/gone.txt", "");
  home.writeFile("L/node_modules/x.js", "");
  // Same bytes and same times on both sides make same.txt equal, while size.txt differs by size
  // alone.
  for (const char* side : {"L", "R"})
    for (const char* f : {"same.txt", "size.txt"}) testing::setFileMtime(home.path(std::string(side) + "/" + f), 1000);
  testing::setFileMtime(home.path("L/Sub/time.txt"), 2000);
  testing::setFileMtime(home.path("R/Sub/time.txt"), 2001);

  // node_modules is excluded by the request; .OrlithTrash is not excluded here yet is also absent
  // from the rows below.
  auto r = compare(home.path("L"), home.path("R"), "datesize", false, 0, {"node_modules"});
  ASSERT_EQ(r.Error, "");
  // As asserted, rows come grouped by depth, folders before files within a depth, with names
  // ordered regardless of case ("mixed" before "Sub").
  EXPECT_EQ(rows(r), (std::vector<std::string>{
                         "mixed differs/", "Sub same/", "only-right.txt rightOnly", "same.txt same", "size.txt differs",
                         "Sub/deep leftOnly/", "Sub/time.txt differs", "Sub/deep/only-left.txt leftOnly"}));
  // Folder rows count too: Same is same.txt and Sub; Differs is mixed, size.txt and Sub/time.txt;
  // LeftOnly is Sub/deep and its file.
  EXPECT_EQ(std::tie(r.Same, r.Differs, r.LeftOnly, r.RightOnly),
            std::make_tuple(int64_t{2}, int64_t{3}, int64_t{2}, int64_t{1}));
  for (const auto& e : *r.Entries) {
    // Times 2000 against 2001 put the newer side on the right.
    if (e.Rel == "Sub/time.txt") { EXPECT_EQ(e.Newer, "right"); }
    if (e.Rel == "size.txt") { EXPECT_EQ(e.Newer, ""); }  // equal times
    if (e.Rel == "mixed") {  // a file against a folder is never the same
      EXPECT_TRUE(e.TypeMismatch);
      EXPECT_EQ(e.LeftType + "/" + e.RightType, "file/dir");
    }
  }
  // Sizes only: the one-second difference no longer counts.
  auto bySize = compare(home.path("L"), home.path("R"), "size");
  // Only mixed and size.txt remain; Sub/time.txt has equal sizes.
  EXPECT_EQ(bySize.Differs, 2);

  std::vector<std::string> folders;
  for (const auto& f : *r.Folders)
    folders.push_back(f.Rel + ":" + std::to_string(f.Depth) + ":" + std::to_string(f.DiffCount) + "/" +
                      std::to_string(f.TotalCount));
  // Root: 6 of its 8 rows are not same; Sub: all 3 rows beneath it (deep, time.txt, the deep file)
  // differ; mixed holds no rows, so 0/0.
  EXPECT_EQ(folders, (std::vector<std::string>{":0:6/8", "Sub:1:3/3", "Sub/deep:2:1/1", "mixed:1:0/0"}));
}

// What a row says must be true: bytes decide with "content", links are rows of
// their own compared by target, a link against a file is a type mismatch.
TEST(FolderCompare, ContentLinksAndTypesTellTheTruth) {
  testing::TempHome home;
  home.writeFile("L/twin.bin", "abcd");
  home.writeFile("R/twin.bin", "abcX");  // same size, same time, other bytes
  // Equal large files must still come out same when compared by content.
  home.writeFile("L/equal.bin", std::string(600000, 'q'));
  home.writeFile("R/equal.bin", std::string(600000, 'q'));
  home.writeFile("L/target.txt", "t");
  home.writeFile("R/target.txt", "t");
  ::symlink("target.txt", home.path("L/same-link").c_str());
  ::symlink("target.txt", home.path("R/same-link").c_str());
  ::symlink("target.txt", home.path("L/moved-link").c_str());
  ::symlink("elsewhere.txt", home.path("R/moved-link").c_str());
  ::symlink("target.txt", home.path("L/link-or-file").c_str());
  home.writeFile("R/link-or-file", "t");
  ::symlink(home.path("L").c_str(), home.path("L/loop").c_str());  // not entered
  home.writeFile("R/loop/x", "");
  for (const char* side : {"L", "R"})
    for (const char* f : {"twin.bin", "equal.bin", "target.txt", "link-or-file"})
      testing::setFileMtime(home.path(std::string(side) + "/" + f), 1000);

  struct Case {
    const char* method;
    std::vector<std::string> rows;
  } cases[] = {
      {"datesize",
       {"loop differs/", "equal.bin same", "link-or-file differs", "moved-link differs", "same-link same",
        "target.txt same", "twin.bin same", "loop/x rightOnly"}},
      {"content",
       {"loop differs/", "equal.bin same", "link-or-file differs", "moved-link differs", "same-link same",
        "target.txt same", "twin.bin differs", "loop/x rightOnly"}},
  };
  for (const auto& c : cases) {
    auto r = compare(home.path("L"), home.path("R"), c.method);
    ASSERT_EQ(r.Error, "") << c.method;
    EXPECT_EQ(rows(r), c.rows) << c.method;
    for (const auto& e : *r.Entries) {
      if (e.Rel == "link-or-file") {
        EXPECT_TRUE(e.TypeMismatch);
        EXPECT_EQ(e.LeftType + "/" + e.RightType, "link/file");
      }
      if (e.Rel == "same-link") { EXPECT_FALSE(e.TypeMismatch); }
    }
  }
}

// A local folder that is missing, is a file or cannot be read is an error, as a
// server folder is; walked, it would be an empty side.
TEST(FolderCompare, UnreadableLocalRootIsAnError) {
  testing::TempHome home;
  home.writeFile("ok/a.txt", "a");
  home.writeFile("file.txt", "f");
  home.makeDir("locked");
  ::chmod(home.path("locked").c_str(), 0);
  // With an effective uid of 0 the permission bits do not block reading, so that case expects
  // success.
  const bool root = ::geteuid() == 0;  // root reads the locked folder anyway
  struct {
    std::string l, r, error;
  } cases[] = {
      {home.path("missing"), home.path("ok"), "No such file or directory"},
      {home.path("ok"), home.path("missing"), "No such file or directory"},
      {home.path("ok"), home.path("file.txt"), home.path("file.txt") + " ist kein Ordner"},
      {home.path("locked"), home.path("ok"), root ? "" : "Permission denied"},
  };
  for (const auto& c : cases) {
    auto r = compare(c.l, c.r);
    if (c.error.empty()) {
      EXPECT_EQ(r.Error, "");
      continue;
    }
    EXPECT_NE(r.Error.find(c.error), std::string::npos) << c.l << " " << c.r << ": " << r.Error;
    EXPECT_FALSE(r.Entries.has_value());
  }
  ::chmod(home.path("locked").c_str(), 0755);
}

TEST(FolderCompare, PairsByStemWhenExtensionsAreIgnored) {
  testing::TempHome home;
  home.writeFile("L/img.png", "1");
  home.writeFile("R/img.jpg", "22");
  home.writeFile("L/pic.png", "1");
  home.writeFile("R/pic.png", "1");
  home.writeFile("R/pic.jpg", "1");
  home.writeFile("L/.profile", "1");
  home.writeFile("R/.profile", "1");
  testing::setFileMtime(home.path("L/.profile"), 5);
  testing::setFileMtime(home.path("R/.profile"), 5);
  // With extensions ignored, files pair by stem; a dot file like .profile keeps its whole name as
  // its stem.
  auto r = compare(home.path("L"), home.path("R"), "datesize", true);
  ASSERT_EQ(r.Error, "");
  std::vector<std::string> got;
  for (const auto& e : *r.Entries) got.push_back(e.LeftRel + "|" + e.RightRel + " " + e.Status);
  // Stem "pic" has two files on the right, so none of the three pairs, not even the identical
  // pic.png.
  EXPECT_EQ(got, (std::vector<std::string>{".profile|.profile same", "img.png|img.jpg same", "|pic.jpg rightOnly",
                                           "pic.png| leftOnly", "|pic.png rightOnly"}));
}

TEST(FolderCompare, RefusalsLimitAndCancel) {
  testing::TempHome home;
  home.makeDir("a/b");
  home.makeDir("A");
  for (int i = 0; i < 12; ++i) home.writeFile("big/f" + std::to_string(i), "");
  home.makeDir("other");
  ::symlink(home.path("a").c_str(), home.path("alias").c_str());
  struct {
    std::string l, r, error;
  } cases[] = {
      {home.path("a"), " ", kCmpTwoFolders},
      {home.path("a"), home.path("a/"), kCmpSameFolder},
      {home.path("a"), home.path("alias"), kCmpSameFolder},
      {home.path("a"), home.path("a/b"), kCmpNested},
      {home.path("alias/b"), home.path("a"), kCmpNested},
      {home.path("a"), home.path("A"), ""},  // two folders on this platform
  };
  for (const auto& c : cases) {
    auto r = compare(c.l, c.r);
    EXPECT_EQ(r.Error, c.error) << c.l << " " << c.r;
    if (!c.error.empty()) { EXPECT_FALSE(r.Entries.has_value()); }
  }

  // The limit counts both sides; past it the count stands still although both walk at once.
  for (int i = 0; i < 400; ++i) home.writeFile("wide/f" + std::to_string(i), "");
  // Each order pairs the 12-file folder with a smaller or larger side, so the limit is crossed
  // from either walk.
  for (const auto& [l, r] : {std::pair{"big", "other"}, {"wide", "big"}, {"big", "wide"}}) {
    auto limited = compare(home.path(l), home.path(r), "datesize", false, 10);
    EXPECT_TRUE(limited.TooMany) << l << " " << r;
    // With a limit of 10, counting stops at the first entry past it, 11, even though both sides
    // are walked together.
    EXPECT_EQ(limited.Scanned, 11) << l << " " << r;
    EXPECT_FALSE(limited.Entries.has_value());
    // The left root is reported back on a refusal.
    EXPECT_EQ(limited.Left, home.path(l));
  }

  // A stop from another thread ends the walk.
  int events = 0;
  std::atomic<int32_t> stop{0};
  FolderCompareRequest req{home.path("big"), home.path("other"), "datesize", {}, false, 0, nullptr};
  auto stopped = folderCompare(
      req, [&](const std::string&, int64_t, const std::string&) { if (++events == 1) stop = 1; }, JobControl{&stop});
  EXPECT_TRUE(stopped.Cancelled);
  EXPECT_FALSE(stopped.TooMany);
  EXPECT_FALSE(stopped.Entries.has_value());
  // One event means the walk checked the flag before reporting anything further.
  EXPECT_EQ(events, 1);  // the walk stopped at once
}

// A compare held and stopped, and another of the same kind started and run whole
// meanwhile: the new one does not take back the first one's stop.
TEST(FolderCompare, ANewCompareKeepsTheStopOfTheLastOne) {
  testing::TempHome home;
  home.writeFile("L/a.txt", "a");
  home.writeFile("L/sub/b.txt", "b");
  home.makeDir("R");
  // A sync request from L to an empty R, for the SyncCompare case.
  const Json sync = {{"srcPath", home.path("L")}, {"dstPath", home.path("R")}, {"mode", "mirror"},
                     {"compare", "datesize"}};
  struct {
    std::string method;
    Json args;
    std::string stop;
    std::string stoppedShows, completeShows;
  } cases[] = {
      {"FolderCompare", Json::array({home.path("L"), home.path("R"), "datesize", Json::array(), false, 0}),
       "FolderCompareCancel", R"("cancelled":true)", R"("leftOnly":3)"},
      {"SyncCompare", Json::array({sync}), "SyncCompareCancel", R"("error":"__SYNC_CANCELLED__")",
       R"("newCount":2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    testing::BoundJobs jobs;
    bool first = true;
    jobs.onStart = [&](const testing::SeenJob& job) {
      // std::exchange returns true only once, so the first started job is paused and the second
      // runs unhindered.
      if (std::exchange(first, false)) jobs.app().jobs().pause(job.id, true);
    };
    auto held = jobs.callAsync(c.method, c.args);
    ASSERT_EQ(jobs.started(1).size(), 1u);
    // The stop is sent while the first job is held paused, before the second call starts.
    jobs.call(c.stop, Json::array());
    CallOutcome next = jobs.call(c.method, c.args);
    EXPECT_NE(next.text.find(c.completeShows), std::string::npos) << next.text;
    // The held call is collected last, showing the second run did not clear its stop.
    CallOutcome stopped = held.get();
    EXPECT_NE(stopped.text.find(c.stoppedShows), std::string::npos) << stopped.text;
  }
}

}  // namespace
}  // namespace oc
