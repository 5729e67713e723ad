#include "sync/synccompare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <sys/stat.h>

#include "support/temp_home.h"

namespace oc {
namespace {

namespace fsys = std::filesystem;

SyncParams params(const std::string& mode, const std::string& compare = "datesize", bool moves = false) {
  SyncParams p;
  p.Mode = mode;
  p.Compare = compare;
  p.DetectMoves = moves;
  return p;
}

FileMeta file(int64_t size, int64_t mtime) { return {false, size, mtime}; }
const FileMeta kDir{true, 0, 0};

// The plan as "action rel" lines (moves as "move from>rel"), in plan order.
std::vector<std::string> lines(const SyncResult& r) {
  std::vector<std::string> out;
  for (const auto& a : r.Actions)
    out.push_back(a.Action + " " + (a.Action == "move" ? a.From + ">" : "") + a.Rel +
                  (a.DstRel.empty() ? "" : " @" + a.DstRel));
  return out;
}

TEST(SyncCompare, WhenAFileIsCopied) {
  struct Case {
    const char* what;
    std::string mode, compare;
    FileMeta src, dst;
    std::string outcome;  // "update", "same" or "conflict <reason>"
  };
  const Case cases[] = {
      {"update: a newer destination is a conflict", "update", "datesize", file(5, 100), file(9, 200), "conflict dstNewer"},
      {"update: newer with the same size too", "update", "datesize", file(5, 100), file(5, 200), "conflict dstNewer"},
      {"update: a newer source is copied", "update", "datesize", file(5, 200), file(5, 100), "update"},
      {"update: another size within the tolerance", "update", "datesize", file(6, 102), file(5, 100),
       "conflict bothChanged"},
      {"update: equal within the tolerance", "update", "datesize", file(5, 102), file(5, 100), "same"},
      {"update, size only: equal sizes stay", "update", "size", file(5, 500), file(5, 100), "same"},
      {"update, size only: another size, destination newer", "update", "size", file(5, 100), file(6, 900),
       "conflict dstNewer"},
      {"mirror: a destination 3 s newer is replaced", "mirror", "datesize", file(5, 100), file(5, 103), "update"},
      {"mirror: 2 s count as equal", "mirror", "datesize", file(5, 100), file(5, 102), "same"},
      {"mirror: another size", "mirror", "datesize", file(5, 100), file(6, 100), "update"},
      {"mirror, size only: times do not matter", "mirror", "size", file(5, 100), file(5, 900), "same"},
  };
  for (const auto& c : cases) {
    SyncResult r = planSync({{"f", c.src}}, {{"f", c.dst}}, params(c.mode, c.compare));
    std::string got = r.SameCount == 1 ? "same" : r.Actions.size() == 1 ? r.Actions[0].Action : "?";
    if (got == "conflict") got += " " + r.Actions[0].Reason;
    EXPECT_EQ(got, c.outcome) << c.what;
    EXPECT_EQ(r.SameCount + r.UpdateCount + r.ConflictCount, 1) << c.what;
    EXPECT_EQ(r.TotalBytes, c.outcome == "update" ? c.src.size : 0) << c.what;
  }
}

// A file where the other side has a folder (or the reverse): a mirror deletes the
// destination entry with everything below it and copies the source; an update
// leaves it and tells.
TEST(SyncCompare, TypeChangeSettles) {
  WalkResult fileSrc = {{"x", file(3, 3)}};
  WalkResult dirDst = {{"x", kDir}, {"x/c", file(1, 1)}};
  EXPECT_EQ(lines(planSync(fileSrc, dirDst, params("mirror"))),
            (std::vector<std::string>{"new x", "delete x", "delete x/c"}));
  EXPECT_EQ(lines(planSync(dirDst, fileSrc, params("mirror"))),
            (std::vector<std::string>{"mkdir x", "new x/c", "delete x"}));
  SyncResult update = planSync(fileSrc, dirDst, params("update"));
  EXPECT_EQ(lines(update), std::vector<std::string>{"conflict x"});
  EXPECT_EQ(update.Actions[0].Reason, kConflictType);
  EXPECT_EQ(update.ConflictCount, 1);
}

TEST(SyncCompare, MirrorPlanInOrder) {
  WalkResult src = {{"new", kDir}, {"new/a.txt", file(1, 1)}, {"same.txt", file(2, 2)}, {"b.txt", file(3, 3)}};
  WalkResult dst = {{"same.txt", file(2, 2)}, {"b.txt", file(4, 3)},    {"old", kDir},
                    {"old/x", file(7, 7)},    {"old/y", kDir},         {"old/y/z", file(8, 8)}};
  SyncResult r = planSync(src, dst, params("mirror"));
  EXPECT_EQ(lines(r), (std::vector<std::string>{"mkdir new", "new new/a.txt", "update b.txt", "delete old",
                                                 "delete old/x", "delete old/y", "delete old/y/z"}));
  EXPECT_EQ(r.MkdirCount, 1);
  EXPECT_EQ(r.DeleteCount, 4);
  EXPECT_EQ(r.SameCount, 1);
  EXPECT_EQ(r.TotalBytes, 4);
  // The same trees in update mode delete nothing.
  EXPECT_EQ(planSync(src, dst, params("update")).DeleteCount, 0);
  // Nothing to do: no actions, only the same count.
  SyncResult none = planSync(dst, dst, params("mirror"));
  EXPECT_TRUE(none.Actions.empty());
  EXPECT_EQ(none.SameCount, 4);
}

// Where the destination's names ignore case, a name changed only in case is a
// rename there (never a new file plus the deletion of the one just written), and
// a folder renamed in case settles in one run.
TEST(SyncCompare, CaseInsensitiveDestination) {
  WalkResult src = {{"Docs", kDir}, {"Docs/a.txt", file(1, 1)}, {"Readme.md", file(2, 2)}, {"new.txt", file(3, 3)}};
  WalkResult dst = {{"docs", kDir}, {"docs/a.txt", file(1, 1)}, {"README.md", file(2, 2)}, {"gone", file(4, 4)}};
  SyncResult r = planSync(src, dst, params("mirror"), {}, true);
  EXPECT_EQ(lines(r), (std::vector<std::string>{"move docs>Docs", "move README.md>Readme.md", "new new.txt",
                                                 "delete gone"}));
  EXPECT_EQ(r.SameCount, 2);
  // Content changed as well: renamed, then updated under the new name.
  dst["README.md"] = file(9, 1);
  EXPECT_EQ(lines(planSync(src, dst, params("mirror"), {}, true)),
            (std::vector<std::string>{"move docs>Docs", "move README.md>Readme.md", "new new.txt",
                                      "update Readme.md", "delete gone"}));
  // Once renamed, nothing is left to do.
  WalkResult after = {{"Docs", kDir}, {"Docs/a.txt", file(1, 1)}, {"Readme.md", file(2, 2)}, {"new.txt", file(3, 3)}};
  EXPECT_TRUE(planSync(src, after, params("mirror"), {}, true).Actions.empty());
  // A destination that tells case apart keeps the old behaviour: new copies, old ones deleted.
  EXPECT_EQ(planSync(src, dst, params("mirror")).DeleteCount, 4);
}

TEST(SyncCompare, UnicodeTwinsAreOneEntry) {
  const std::string nfc = "Caf\xC3\xA9", nfd = "Cafe\xCC\x81";
  WalkResult src = {{nfc, kDir}, {nfc + "/menu.txt", file(3, 10)}, {nfc + "/new.txt", file(1, 10)}};
  WalkResult dst = {{nfd, kDir}, {nfd + "/menu.txt", file(3, 10)}};
  SyncResult r = planSync(src, dst, params("mirror"));
  // Nothing deleted or duplicated; the new file goes into the destination's form of the folder.
  EXPECT_EQ(lines(r), std::vector<std::string>{"new " + nfc + "/new.txt @" + nfd + "/new.txt"});
  EXPECT_EQ(r.SameCount, 1);
}

TEST(SyncCompare, MovesPairOnlyTheSameFile) {
  // A renamed folder: the same name, size and time.
  SyncResult r = planSync({{"b", kDir}, {"b/photo.jpg", file(900, 50)}}, {{"a", kDir}, {"a/photo.jpg", file(900, 50)}},
                          params("mirror", "datesize", true));
  EXPECT_EQ(lines(r), (std::vector<std::string>{"mkdir b", "move a/photo.jpg>b/photo.jpg", "delete a"}));
  EXPECT_EQ(r.MoveCount, 1);
  EXPECT_EQ(r.TotalBytes, 900);

  struct Case {
    const char* what;
    WalkResult src, dst;
  };
  const Case noMove[] = {
      // Same name and size but written at another time: another file, even with compare "size".
      {"different time", {{"b/x.jpg", file(900, 50)}}, {{"a/x.jpg", file(900, 5000)}}},
      {"renamed file", {{"picture.jpg", file(900, 50)}}, {{"photo.jpg", file(900, 50)}}},
      // Two look-alikes on the destination: which one is the source's is a guess.
      {"two candidates", {{"c/x.jpg", file(1, 1)}}, {{"a/x.jpg", file(1, 1)}, {"b/x.jpg", file(1, 1)}}},
      // Two new files for one deleted one: neither may take it.
      {"two takers", {{"c/x.jpg", file(1, 1)}, {"d/x.jpg", file(1, 1)}}, {{"a/x.jpg", file(1, 1)}}},
  };
  for (const auto& c : noMove)
    for (const char* cmp : {"datesize", "size"}) {
      SyncResult m = planSync(c.src, c.dst, params("mirror", cmp, true));
      EXPECT_EQ(m.MoveCount, 0) << c.what << " " << cmp;
      EXPECT_EQ(m.NewCount, static_cast<int64_t>(c.src.size())) << c.what;
    }
}

// The walks feed the plan: excluded entries and the trash folder are on neither
// side, so a mirror never deletes them.
TEST(SyncCompare, LocalTreesWithFiltersAndRootChecks) {
  testing::TempHome home;
  home.writeFile("src/keep.txt", "k");
  home.writeFile("dst/keep.txt", "k");
  testing::setFileMtime(home.path("src/keep.txt"), 1000);
  testing::setFileMtime(home.path("dst/keep.txt"), 1000);
  home.writeFile("dst/node_modules/lib.js", "x");
  home.writeFile("dst/.OrlithTrash/old.txt", "x");
  home.writeFile("dst/extra.txt", "x");
  SyncParams p = params("mirror");
  p.SrcPath = home.path("src");
  p.DstPath = "~/dst";
  p.Exclude = {"node_modules"};
  SyncResult r = syncCompare(nullptr, p, {});
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(lines(r), std::vector<std::string>{"delete extra.txt"});

  p.SrcPath = home.path("missing");
  EXPECT_EQ(syncCompare(nullptr, p, {}).Error.rfind("no-read|" + home.path("missing") + "|", 0), 0u);
  // A missing destination root is made by the check; everything is new.
  p.SrcPath = home.path("src");
  p.DstPath = home.path("fresh/dst");
  r = syncCompare(nullptr, p, {});
  EXPECT_EQ(lines(r), std::vector<std::string>{"new keep.txt"});
  EXPECT_TRUE(fsys::is_directory(home.path("fresh/dst")));
  // Roots inside each other are refused before anything is walked or made.
  p.DstPath = home.path("src/inner");
  EXPECT_EQ(syncCompare(nullptr, p, {}).Error, "copy.err.intoItself");
  EXPECT_FALSE(fsys::exists(home.path("src/inner")));
  p.SrcPath = home.path("fresh");
  p.DstPath = home.path("fresh/dst");
  EXPECT_EQ(syncCompare(nullptr, p, {}).Error, "copy.err.intoItself");
  // A connection that is not open.
  p.ConnID = "s0123456789abcdef";
  EXPECT_EQ(syncCompare(nullptr, p, {}).Error, "nicht verbunden");
}

// Source entries a sync does not copy are told with their reason; destination
// links are not the user's to hear about.
TEST(SyncCompare, SourceLinksAndSpecialFilesAreReported) {
  testing::TempHome home;
  home.writeFile("src/a.txt", "a");
  fsys::create_symlink("a.txt", home.path("src/link"));
  ASSERT_EQ(::mkfifo(home.path("src/sub/fifo").c_str(), 0644), -1);  // no folder yet
  home.makeDir("src/sub");
  ASSERT_EQ(::mkfifo(home.path("src/sub/fifo").c_str(), 0644), 0);
  home.makeDir("dst");
  fsys::create_symlink("/", home.path("dst/root-link"));
  SyncParams p = params("mirror");
  p.SrcPath = home.path("src");
  p.DstPath = home.path("dst");
  SyncResult r = syncCompare(nullptr, p, {});
  std::set<std::string> told;
  for (const auto& e : r.ScanErrors) told.insert(e.Action + " " + e.Rel + " " + e.Reason);
  EXPECT_EQ(told, (std::set<std::string>{"skip link sync.skip.link", "skip sub/fifo sync.skip.special"}));
}

TEST(SyncCompare, StopEndsTheWalks) {
  testing::TempHome home;
  for (int i = 0; i < 1600; ++i) home.writeFile("src/f" + std::to_string(i), "");
  home.makeDir("dst");
  SyncParams p = params("mirror");
  p.SrcPath = home.path("src");
  p.DstPath = home.path("dst");
  std::vector<int64_t> counts;
  std::atomic<int32_t> stop{0};
  SyncResult r = syncCompare(
      nullptr, p,
      [&](int64_t n, const std::string&) {
        counts.push_back(n);
        stop.store(1);
      },
      JobControl{&stop});
  EXPECT_EQ(counts, std::vector<int64_t>{1500});
  EXPECT_EQ(r.Error, kSyncCancelledCode);
  EXPECT_TRUE(r.Actions.empty());
}

}  // namespace
}  // namespace oc
