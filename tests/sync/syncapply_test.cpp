#include "sync/syncapply.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "api/bindings.h"
#include "fs/local_fs.h"
#include "remote/sftpclient.h"
#include "support/fault_fs.h"
#include "support/sshd.h"
#include "support/temp_home.h"

namespace oc {
namespace {

namespace fsys = std::filesystem;
using namespace std::chrono_literals;
using testing::Sshd;

SyncParams mirrorOf(const std::string& src, const std::string& dst, const std::string& policy = "permanent") {
  SyncParams p;
  p.SrcPath = src;
  p.DstPath = dst;
  p.Mode = "mirror";
  p.Compare = "datesize";
  p.DetectMoves = true;
  p.DeletePolicy = policy;
  return p;
}

// Compare, then run what it planned.
SyncApplyResult syncOnce(Fs* remote, const SyncParams& p) {
  SyncResult plan = syncCompare(remote, p, {});
  EXPECT_EQ(plan.Error, "");
  auto r = syncApply(remote, p, plan.Actions, {});
  EXPECT_TRUE(r) << r.error().message;
  return r ? *r : SyncApplyResult{};
}

std::vector<std::string> skippedRels(const SyncApplyResult& r) {
  std::vector<std::string> out;
  for (const auto& s : r.Skipped) out.push_back(s.Action + " " + s.Rel);
  return out;
}

TEST(SyncApply, MirrorRunsEveryKindOfStep) {
  testing::TempHome home;
  home.writeFile("src/b/photo.jpg", "photo");
  home.writeFile("src/changed.txt", "new content");
  home.writeFile("src/new/n.txt", "n");
  home.makeDir("src/empty");
  home.writeFile("dst/a/photo.jpg", "photo");
  home.writeFile("dst/changed.txt", "old");
  home.writeFile("dst/gone.txt", "g");
  testing::setFileMtime(home.path("src/b/photo.jpg"), 5000);
  testing::setFileMtime(home.path("dst/a/photo.jpg"), 5000);
  testing::setFileMtime(home.path("src/changed.txt"), 7000);
  struct stat before{};
  ::stat(home.path("dst/a/photo.jpg").c_str(), &before);

  std::vector<SyncProgressEvent> events;
  SyncParams p = mirrorOf(home.path("src"), home.path("dst"));
  SyncResult plan = syncCompare(nullptr, p, {});
  auto r = syncApply(nullptr, p, plan.Actions, [&](const SyncProgressEvent& e) { events.push_back(e); });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Summary, "1 neu, 1 aktualisiert, 1 verschoben, 2 gelöscht");
  EXPECT_FALSE(r->Cancelled);
  EXPECT_TRUE(r->Skipped.empty());
  // The move is a rename: the same file, not a copy.
  struct stat after{};
  ASSERT_EQ(::stat(home.path("dst/b/photo.jpg").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(home.readFile(home.path("dst/changed.txt")), "new content");
  EXPECT_EQ(testing::fileMtime(home.path("dst/changed.txt")), 7000);
  EXPECT_TRUE(fsys::is_directory(home.path("dst/empty")));
  EXPECT_EQ(testing::namesIn(home.path("dst")), (std::set<std::string>{"b", "changed.txt", "new", "empty"}));
  ASSERT_FALSE(events.empty());  // at least the final report
  EXPECT_EQ(events.back().Done, events.back().Total);
  EXPECT_EQ(events.back().BytesDone, events.back().BytesTotal);
  // A second run finds nothing to do.
  EXPECT_TRUE(syncCompare(nullptr, p, {}).Actions.empty());
}

TEST(SyncApply, DeletesOnlyWhatWasPlanned) {
  testing::TempHome home;
  home.writeFile("src/only-excluded.log", "");  // an empty source root would stop the mirror
  home.writeFile("dst/old/x.txt", "x");
  home.writeFile("dst/old/keep.log", "excluded");
  home.writeFile("outside/victim.txt", "precious");
  fsys::create_symlink(home.path("outside"), home.path("dst/link"));
  for (const char* policy : {"permanent", "trash"}) {
    SyncParams p = mirrorOf(home.path("src"), home.path("dst"), policy);
    p.Exclude = {"*.log"};
    home.writeFile("dst/old/x.txt", "x");
    SyncApplyResult r = syncOnce(nullptr, p);
    // The excluded file stays, and so does its folder, which is not even planned
    // for deletion: it would fail on every run.
    EXPECT_EQ(home.readFile(home.path("dst/old/keep.log")), "excluded") << policy;
    EXPECT_FALSE(fsys::exists(home.path("dst/old/x.txt"))) << policy;
    EXPECT_TRUE(r.Skipped.empty()) << policy;
    EXPECT_EQ(r.Summary, "0 neu, 0 aktualisiert, 0 verschoben, 1 gelöscht") << policy;
    EXPECT_TRUE(syncCompare(nullptr, p, {}).Actions.empty()) << policy;
    // The link on the destination was never walked: nothing behind it is touched.
    EXPECT_EQ(home.readFile(home.path("outside/victim.txt")), "precious");
    EXPECT_TRUE(fsys::is_symlink(home.path("dst/link")));
  }
  EXPECT_EQ(home.readFile(home.path("dst/.OrlithTrash/old/x.txt")), "x");

  // A plan that names paths through the link, or out of the root, is refused step by step.
  SyncParams p = mirrorOf(home.path("src"), home.path("dst"));
  home.writeFile("src/v.txt", "attack");
  std::vector<SyncAction> forged = {
      {"link/victim.txt", "", "", "delete", false, 8}, {"v.txt", "", "link/victim.txt", "update", false, 6},
      {"../outside/victim.txt", "", "", "delete", false, 8}, {"x", "link/victim.txt", "", "move", false, 8}};
  auto r = syncApply(nullptr, p, forged, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Skipped.size(), 4u);
  EXPECT_EQ(home.readFile(home.path("outside/victim.txt")), "precious");
}

TEST(SyncApply, TrashKeepsEveryVersion) {
  testing::TempHome home;
  home.writeFile("src/only-excluded.log", "");  // an empty source root would stop the mirror
  SyncParams p = mirrorOf(home.path("src"), home.path("dst"), "trash");
  p.Exclude = {"*.log"};
  for (int run = 0; run < 2; ++run) {
    home.writeFile("dst/x.txt", "run " + std::to_string(run));
    home.writeFile("dst/a/b.txt", "b" + std::to_string(run));
    syncOnce(nullptr, p);
  }
  EXPECT_EQ(home.readFile(home.path("dst/.OrlithTrash/x.txt")), "run 0");
  EXPECT_EQ(home.readFile(home.path("dst/.OrlithTrash/x 2.txt")), "run 1");
  // The deeper entry goes first; the emptied folder follows under a free name.
  EXPECT_EQ(home.readFile(home.path("dst/.OrlithTrash/a/b.txt")), "b0");
  EXPECT_EQ(home.readFile(home.path("dst/.OrlithTrash/a/b 2.txt")), "b1");
  EXPECT_TRUE(fsys::is_directory(home.path("dst/.OrlithTrash/a 2")));
  EXPECT_TRUE(fsys::is_directory(home.path("dst/.OrlithTrash/a 3")));
  EXPECT_EQ(testing::namesIn(home.path("dst")), std::set<std::string>{".OrlithTrash"});
  // A leading dot starts no extension.
  home.writeFile("dst/.OrlithTrash/.profile", "");
  EXPECT_EQ(uniqueTrashDst(localFs(), home.path("dst/.OrlithTrash/.profile")), home.path("dst/.OrlithTrash/.profile 2"));
}

TEST(SyncApply, CallChecksAndFailedSteps) {
  testing::TempHome home;
  home.writeFile("src/a.txt", "a");
  SyncParams p = mirrorOf(home.path("src"), home.path("src"));
  EXPECT_EQ(syncApply(nullptr, p, {}, {}).error().message, "copy.err.sameFile");
  p.DstPath = home.path("src/inner");
  EXPECT_EQ(syncApply(nullptr, p, {}, {}).error().message, "copy.err.intoItself");
  p.DstPath = home.path("dst");
  p.ConnID = "s0123456789abcdef";
  EXPECT_EQ(syncApply(nullptr, p, {}, {}).error().message, "nicht verbunden");
  p.ConnID = "";

  // One run at a time, asked of the job table.
  {
    EventHub events;
    App app(events);
    Registry reg;
    registerAllBindings(reg, app);
    auto running = app.jobs().start(JobKind::Sync, "elsewhere");
    CallOutcome busy = reg.call("SyncApply", Json::array({*parseJson(toJsonText(p)), Json::array()}));
    EXPECT_FALSE(busy.ok);
    EXPECT_EQ(busy.text, kSyncAlreadyRunning);
  }

  // A vanished move source and a vanished copy source fail alone; folders are still made.
  std::vector<SyncAction> plan = {{"b.txt", "gone.txt", "", "move", false, 1},
                                  {"missing.txt", "", "", "new", false, 1},
                                  {"a.txt", "", "", "new", false, 1},
                                  {"d/e", "", "", "mkdir", true, 0},
                                  {"d", "", "", "mkdir", true, 0}};
  auto r = syncApply(nullptr, p, plan, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(skippedRels(*r), (std::vector<std::string>{"move b.txt", "new missing.txt"}));
  EXPECT_EQ(r->Summary, "1 neu, 0 aktualisiert, 0 verschoben, 0 gelöscht, 2 Fehler");
  EXPECT_FALSE(fsys::exists(home.path("dst/b.txt")));
  EXPECT_TRUE(fsys::is_directory(home.path("dst/d/e")));
}

// A file link in the destination is replaced by the file, never written through,
// in both modes; the file behind it stays as it was.
TEST(SyncApply, NeverWritesThroughALinkOnTheDestination) {
  for (const char* mode : {"update", "mirror"}) {
    testing::TempHome home;
    home.writeFile("src/secret.txt", "from source");
    home.writeFile("outside/secret.txt", "precious");
    home.makeDir("dst");
    fsys::create_symlink("../outside/secret.txt", home.path("dst/secret.txt"));
    SyncParams p = mirrorOf(home.path("src"), home.path("dst"));
    p.Mode = mode;
    SyncApplyResult r = syncOnce(nullptr, p);
    EXPECT_TRUE(r.Skipped.empty()) << mode;
    EXPECT_EQ(home.readFile(home.path("outside/secret.txt")), "precious") << mode;
    EXPECT_FALSE(fsys::is_symlink(home.path("dst/secret.txt"))) << mode;
    EXPECT_EQ(home.readFile(home.path("dst/secret.txt")), "from source") << mode;
  }
}

// A destination folder swapped for a link after the run has started (here right
// before the first deletion, after the copy into it went through) is never
// entered: neither the planned deletions nor a copy reach the folder behind it.
TEST(SyncApply, AFolderSwappedForALinkMidRunIsNeverEntered) {
  testing::TempHome home;
  home.writeFile("src/sub/new.txt", "n");
  home.writeFile("src/later.txt", "l");
  for (int i = 0; i < 20; ++i) {
    home.writeFile("dst/sub/f" + std::to_string(i), "planned for deletion");
    home.writeFile("other/f" + std::to_string(i), "someone else's");
  }
  SyncParams p = mirrorOf(home.path("src"), home.path("dst"));
  SyncResult plan = syncCompare(nullptr, p, {});
  ASSERT_EQ(plan.DeleteCount, 20);
  bool swapped = false;
  auto swap = [&](const SyncAction& a) {
    if (swapped || a.Action != (std::string("delete"))) return;
    swapped = true;
    fsys::rename(home.path("dst/sub"), home.path("moved-away"));
    fsys::create_symlink(home.path("other"), home.path("dst/sub"));
  };
  auto r = syncApply(nullptr, p, plan.Actions, {}, {}, swap);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(swapped);
  EXPECT_EQ(testing::namesIn(home.path("other")).size(), 20u);
  ASSERT_EQ(r->Skipped.size(), 20u);
  EXPECT_EQ(r->Skipped[0].Reason, "Pfad führt über einen Link: " + home.path("dst/sub"));
  EXPECT_EQ(home.readFile(home.path("moved-away/new.txt")), "n");

  // A copy into a folder that is a link by now is refused the same way.
  home.writeFile("src/sub/second.txt", "2");
  auto again = syncApply(nullptr, p, {{"sub/second.txt", "", "", "new", false, 1}}, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(skippedRels(*again), std::vector<std::string>{"new sub/second.txt"});
  EXPECT_FALSE(fsys::exists(home.path("other/second.txt")));
}

// A source that could not be read deletes nothing: a folder the walk could not
// list keeps its copy on the destination, and an empty source root stops a mirror
// (at the compare and again at the run) before anything is deleted.
TEST(SyncApply, AnUnreadableOrEmptySourceDeletesNothing) {
  testing::TempHome home;
  // The source is a server side in memory whose folder "locked" cannot be listed.
  struct Unreadable : testing::FaultFs {
    Result<std::vector<FsEntry>> list(const std::string& dir) override {
      if (dir == "/src/locked") return std::unexpected(Error{"opendir /src/locked: Permission denied", ErrCode::Permission, 13});
      return FaultFs::list(dir);
    }
  } server;
  server.putFile("/src/locked/a.txt", "a");
  server.putFile("/src/keep.txt", "k");
  home.writeFile("dst/locked/a.txt", "a");
  home.writeFile("dst/locked/deep/b.txt", "b");
  home.writeFile("dst/keep.txt", "k");
  home.writeFile("dst/gone.txt", "g");
  SyncParams p = mirrorOf("/src", home.path("dst"));
  p.ConnID = "s1";
  p.SrcSide = "server";
  SyncResult plan = syncCompare(&server, p, {});
  ASSERT_EQ(plan.Error, "");
  ASSERT_EQ(plan.ScanErrors.size(), 1u);
  EXPECT_EQ(plan.ScanErrors[0].Rel, "locked");
  std::vector<std::string> deletes;
  for (const auto& a : plan.Actions)
    if (a.Action == "delete") deletes.push_back(a.Rel);
  EXPECT_EQ(deletes, std::vector<std::string>{"gone.txt"});

  // The source root empty: the mirror stops with the code the page names.
  ASSERT_TRUE(server.removeFile("/src/keep.txt"));
  ASSERT_TRUE(server.removeFile("/src/locked/a.txt"));
  ASSERT_TRUE(server.removeDir("/src/locked"));
  SyncResult empty = syncCompare(&server, p, {});
  EXPECT_EQ(empty.Error, "src-empty|/src");
  EXPECT_TRUE(empty.Actions.empty());
  // A plan made while the source was there, run once it is gone, deletes nothing.
  auto r = syncApply(&server, p, plan.Actions, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "src-empty|/src");
  EXPECT_TRUE(fsys::exists(home.path("dst/gone.txt")));
}

// New files take their name only complete and with their time, and the next run
// into a folder removes the temporaries of a killed run (ours only: the exact
// name form, regular files, not links).
TEST(SyncApply, LeftoverTemporariesOfOurFormGoAndNothingElse) {
  testing::TempHome home;
  home.writeFile("src/d/a.txt", "a");
  testing::setFileMtime(home.path("src/d/a.txt"), 6000);
  const std::string ours = ".a.txt.oc-0123456789abcdef";
  home.writeFile("dst/d/" + ours, "cut of");
  home.writeFile("dst/d/.a.txt.oc-0123456789ABCDEF", "not ours: upper case");
  home.writeFile("dst/d/.a.txt.oc-0123", "not ours: short");
  home.writeFile("dst/d/a.txt.oc-0123456789abcdef", "not ours: no dot");
  home.writeFile("target", "t");
  fsys::create_symlink(home.path("target"), home.path("dst/d/.b.oc-fedcba9876543210"));
  SyncParams p = mirrorOf(home.path("src"), home.path("dst"));
  p.Mode = "update";
  SyncResult plan = syncCompare(nullptr, p, {});
  ASSERT_EQ(plan.NewCount, 1);  // the temporary is no entry of the plan
  auto r = syncApply(nullptr, p, plan.Actions, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(testing::namesIn(home.path("dst/d")),
            (std::set<std::string>{"a.txt", ".a.txt.oc-0123456789ABCDEF", ".a.txt.oc-0123", "a.txt.oc-0123456789abcdef",
                                   ".b.oc-fedcba9876543210"}));
  EXPECT_EQ(testing::fileMtime(home.path("dst/d/a.txt")), 6000);
  EXPECT_EQ(home.readFile(home.path("target")), "t");
}

// A type change settles in one mirror run and stays settled: the destination's
// folder (with its content) or file goes to the trash, the source's kind takes
// its place.
TEST(SyncApply, TypeChangeSettlesInOneRun) {
  testing::TempHome home;
  home.writeFile("src/was-folder", "now a file");
  home.writeFile("src/was-file/inner.txt", "now a folder");
  home.writeFile("dst/was-folder/old.txt", "old content");
  home.writeFile("dst/was-file", "old file");
  SyncParams p = mirrorOf(home.path("src"), home.path("dst"), "trash");
  SyncApplyResult r = syncOnce(nullptr, p);
  EXPECT_TRUE(r.Skipped.empty()) << (r.Skipped.empty() ? "" : r.Skipped[0].Reason);
  EXPECT_EQ(home.readFile(home.path("dst/was-folder")), "now a file");
  EXPECT_EQ(home.readFile(home.path("dst/was-file/inner.txt")), "now a folder");
  EXPECT_EQ(home.readFile(home.path("dst/.OrlithTrash/was-folder/old.txt")), "old content");
  EXPECT_EQ(home.readFile(home.path("dst/.OrlithTrash/was-file")), "old file");
  EXPECT_TRUE(syncCompare(nullptr, p, {}).Actions.empty());
}

// Under the trash policy a replaced file is kept in the trash with the same
// numbering as deletions, before the new version takes its place; the permanent
// policy keeps nothing.
TEST(SyncApply, TrashPolicyKeepsWhatAnUpdateReplaces) {
  for (const char* policy : {"trash", "permanent"}) {
    testing::TempHome home;
    SyncParams p = mirrorOf(home.path("src"), home.path("dst"), policy);
    p.Mode = "update";
    for (int run = 1; run <= 2; ++run) {
      home.writeFile("dst/d/f.txt", "old " + std::to_string(run));
      testing::setFileMtime(home.path("dst/d/f.txt"), 1000);
      home.writeFile("src/d/f.txt", "new " + std::to_string(run));
      testing::setFileMtime(home.path("src/d/f.txt"), 2000 + run);
      SyncApplyResult r = syncOnce(nullptr, p);
      EXPECT_EQ(r.Summary, "0 neu, 1 aktualisiert, 0 verschoben, 0 gelöscht") << policy;
      EXPECT_EQ(home.readFile(home.path("dst/d/f.txt")), "new " + std::to_string(run)) << policy;
    }
    if (std::string(policy) == "trash") {
      EXPECT_EQ(home.readFile(home.path("dst/.OrlithTrash/d/f.txt")), "old 1");
      EXPECT_EQ(home.readFile(home.path("dst/.OrlithTrash/d/f 2.txt")), "old 2");
    } else {
      EXPECT_FALSE(fsys::exists(home.path("dst/.OrlithTrash")));
    }
  }
}

// A rename in case only goes through a free name (where names ignore case the new
// name is the entry itself) and leaves nothing else behind.
TEST(SyncApply, CaseRenameGoesThroughAFreeName) {
  testing::TempHome home;
  home.writeFile("src/README.md", "r");
  home.writeFile("dst/readme.md", "r");
  SyncParams p = mirrorOf(home.path("src"), home.path("dst"));
  auto r = syncApply(nullptr, p, {{"README.md", "readme.md", "", "move", false, 1}}, {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Skipped.empty());
  EXPECT_EQ(testing::namesIn(home.path("dst")), std::set<std::string>{"README.md"});
}

// The server directions, over a real sshd: uploads into a tree with a link that
// leads out of it, and a stop in the middle of a download that replaces a file.
class SyncServer : public testing::SshdSuite {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    if (IsSkipped()) return;
    registerAllBindings(reg, app);
    Json s = {{"id", ""}, {"name", "t"}, {"host", "127.0.0.1"}, {"port", sshd_->port()}, {"user", Sshd::kUser},
              {"keyPath", ""}};
    auto connect = [&](Json fp) { return *parseJson(reg.call("Connect", Json::array({s, Sshd::kPassword, fp})).text); };
    Json c = connect("");
    if (c.value("needConfirm", false)) c = connect(c["fingerprint"]);
    ASSERT_TRUE(c.contains("connID")) << c.dump();
    id = c["connID"];
    conn = app.connection(id);
    u = sshd_->userDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fsys::create_directories(u);
  }
  void TearDown() override {
    if (!id.empty()) reg.call("Disconnect", Json::array({id}));
  }
  void own() { testing::run("chown -R octest: '" + u + "'"); }
  void signalSessions(const std::string& sig) {
    std::string pid = home.readFile(sshd_->dir() + "/sshd.pid");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    if (pid.empty() || pid == "<missing>") return;
    testing::run("for c in $(pgrep -P " + pid + "); do pkill -" + sig + " -P $c; kill -" + sig + " $c; done 2>/dev/null");
  }

  testing::TempHome home;
  EventHub events;
  App app{events};
  Registry reg;
  std::string id, u;
  std::shared_ptr<SFTPConn> conn;
};

TEST_F(SyncServer, UploadMirrorNeverLeavesTheRoot) {
  home.writeFile("src/a.txt", "aaa");
  home.writeFile("src/sub/b.txt", "bb");
  testing::setFileMtime(home.path("src/a.txt"), 4000);
  fsys::create_directories(u + "/dst/gone/deeper");
  std::ofstream(u + "/dst/gone/deeper/f") << "f";
  fsys::create_directories(u + "/outside");
  std::ofstream(u + "/outside/victim.txt") << "precious";
  fsys::create_symlink(u + "/outside", u + "/dst/link");
  own();
  SyncParams p = mirrorOf(home.path("src"), u + "/dst");
  p.ConnID = id;
  p.SrcSide = "local";
  SyncApplyResult r = syncOnce(conn.get(), p);
  EXPECT_EQ(r.Summary, "2 neu, 0 aktualisiert, 0 verschoben, 3 gelöscht");
  EXPECT_EQ(home.readFile(u + "/dst/sub/b.txt"), "bb");
  EXPECT_EQ(testing::fileMtime(u + "/dst/a.txt"), 4000);
  EXPECT_FALSE(fsys::exists(u + "/dst/gone"));
  EXPECT_EQ(home.readFile(u + "/outside/victim.txt"), "precious");
  EXPECT_TRUE(fsys::is_symlink(u + "/dst/link"));

  // Downloading from the server follows its links on the source side.
  SyncParams down = mirrorOf(u + "/dst", home.path("back"));
  down.ConnID = id;
  down.SrcSide = "server";
  syncOnce(conn.get(), down);
  EXPECT_EQ(home.readFile(home.path("back/link/victim.txt")), "precious");
}

TEST_F(SyncServer, StopDuringAnUpdateKeepsTheOldFile) {
  std::string big(24 << 20, 'n');
  std::ofstream(u + "/big.bin", std::ios::binary) << big;
  own();
  home.writeFile("dl/big.bin", "old local content");
  SyncParams p = mirrorOf(u, home.path("dl"));
  p.ConnID = id;
  p.SrcSide = "server";
  std::vector<SyncAction> plan = {{"big.bin", "", "", "update", false, static_cast<int64_t>(big.size())},
                                  {"later", "", "", "mkdir", true, 0}};
  std::mutex mu;
  std::condition_variable cv;
  bool reported = false;
  std::atomic<int32_t> stop{0};
  signalSessions("STOP");  // the server holds still until the stop is set
  auto run = std::async(std::launch::async, [&] {
    return syncApply(
        conn.get(), p, plan,
        [&](const SyncProgressEvent&) {
          std::lock_guard lock(mu);
          reported = true;
          cv.notify_all();
        },
        JobControl{&stop});
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return reported; }));
  }
  stop.store(1);
  signalSessions("CONT");
  ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
  auto r = run.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->Cancelled);
  EXPECT_EQ(r->Summary.rfind("abgebrochen — ", 0), 0u) << r->Summary;
  EXPECT_EQ(home.readFile(home.path("dl/big.bin")), "old local content");
  EXPECT_EQ(testing::namesIn(home.path("dl")), std::set<std::string>{"big.bin"});  // no temporary, no "later"
}

// Under the trash policy an update on a server keeps the version it replaces in the
// trash; where the new version cannot come, the old one goes back to its place.
TEST_F(SyncServer, TrashPolicyKeepsWhatAnUploadReplaces) {
  fsys::create_directories(u + "/dst/d");
  std::ofstream(u + "/dst/d/f.txt") << "old f";
  std::ofstream(u + "/dst/d/g.txt") << "old g";
  own();
  home.writeFile("src/d/f.txt", "new f");  // g.txt has no source any more: its copy fails
  SyncParams p = mirrorOf(home.path("src"), u + "/dst", "trash");
  p.Mode = "update";
  p.ConnID = id;
  p.SrcSide = "local";
  std::vector<SyncAction> plan = {{"d/f.txt", "", "", "update", false, 5}, {"d/g.txt", "", "", "update", false, 5}};
  auto r = syncApply(conn.get(), p, plan, {});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(home.readFile(u + "/dst/d/f.txt"), "new f");
  EXPECT_EQ(home.readFile(u + "/dst/.OrlithTrash/d/f.txt"), "old f");
  EXPECT_EQ(home.readFile(u + "/dst/d/g.txt"), "old g");
  EXPECT_FALSE(fsys::exists(u + "/dst/.OrlithTrash/d/g.txt"));
  ASSERT_EQ(r->Skipped.size(), 1u);
  EXPECT_EQ(r->Skipped[0].Rel, "d/g.txt");
}

// Many small files go up at a time: every one lands with its content and time, a
// file that fails is reported alone, and a file found at its name after all is
// replaced as in a single transfer.
TEST_F(SyncServer, ManySmallUploadsLandAndAFailureStaysAlone) {
  std::vector<SyncAction> plan;
  for (int d = 0; d < 3; ++d)
    for (int f = 0; f < 100; ++f) {
      std::string rel = "d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt";
      home.writeFile("src/" + rel, rel + " content");
      testing::setFileMtime(home.path("src/" + rel), 5000 + f);
      plan.push_back({rel, "", "", "new", false, static_cast<int64_t>(rel.size() + 8)});
    }
  fsys::create_directories(u + "/dst/d0/f1.txt");  // a folder where a file goes
  std::ofstream(u + "/dst/d1/f2.txt") << "was there";
  fsys::create_directories(u + "/dst/d2");
  own();
  fsys::permissions(u + "/dst/d2", fsys::perms::owner_read | fsys::perms::owner_exec);  // takes no file
  SyncParams p = mirrorOf(home.path("src"), u + "/dst");
  p.ConnID = id;
  p.SrcSide = "local";
  auto r = syncApply(conn.get(), p, plan, {});
  fsys::permissions(u + "/dst/d2", fsys::perms::owner_all);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Summary, "199 neu, 0 aktualisiert, 0 verschoben, 0 gelöscht, 101 Fehler");
  ASSERT_EQ(r->Skipped.size(), 101u);
  std::set<std::string> failed;
  for (const auto& s : r->Skipped) {
    failed.insert(s.Rel);
    EXPECT_EQ(s.Reason.find(".oc-"), std::string::npos) << s.Reason;  // the temporary's name is never told
  }
  EXPECT_TRUE(failed.count("d0/f1.txt"));
  EXPECT_FALSE(failed.count("d1/f2.txt"));
  for (int f = 0; f < 100; ++f) EXPECT_TRUE(failed.count("d2/f" + std::to_string(f) + ".txt"));
  EXPECT_EQ(home.readFile(u + "/dst/d1/f2.txt"), "d1/f2.txt content");
  EXPECT_EQ(home.readFile(u + "/dst/d0/f99.txt"), "d0/f99.txt content");
  EXPECT_EQ(testing::fileMtime(u + "/dst/d1/f57.txt"), 5057);
  EXPECT_EQ(testing::namesIn(u + "/dst/d1").size(), 100u);  // no temporary left
  EXPECT_EQ(testing::namesIn(u + "/dst/d0").size(), 100u);
  EXPECT_TRUE(testing::namesIn(u + "/dst/d2").empty());
}

// A stop while many small files are on their way: what is there is complete and
// counted, nothing else (no temporary, no partial file) is left.
TEST_F(SyncServer, StopAmidManySmallUploadsLeavesOnlyCompleteFiles) {
  std::string body(3000, 'x');
  std::vector<SyncAction> plan;
  for (int f = 0; f < 4000; ++f) {
    std::string rel = "d" + std::to_string(f / 500) + "/f" + std::to_string(f);
    home.writeFile("src/" + rel, body);
    plan.push_back({rel, "", "", "new", false, static_cast<int64_t>(body.size())});
  }
  plan.push_back({"later", "", "", "mkdir", true, 0});
  own();
  SyncParams p = mirrorOf(home.path("src"), u + "/dst");
  p.ConnID = id;
  p.SrcSide = "local";
  auto countLanded = [&] {  // while names come and go
    size_t n = 0;
    std::error_code ec;
    for (fsys::recursive_directory_iterator it(u + "/dst", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().front() != '.' && it->is_regular_file(ec)) ++n;
    return n;
  };
  std::atomic<int32_t> stop{0};
  auto run = std::async(std::launch::async, [&] { return syncApply(conn.get(), p, plan, {}, JobControl{&stop}); });
  auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    if (countLanded() >= 600) break;
    std::this_thread::sleep_for(2ms);
  }
  stop.store(1);
  ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
  auto r = run.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->Cancelled);
  EXPECT_TRUE(r->Skipped.empty());
  size_t landed = 0;
  for (const auto& e : fsys::recursive_directory_iterator(u + "/dst")) {
    if (!e.is_regular_file()) continue;
    ++landed;
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
    EXPECT_EQ(e.file_size(), body.size()) << e.path();
  }
  EXPECT_GE(landed, 600u);
  EXPECT_LT(landed, plan.size() - 1);
  EXPECT_EQ(r->Summary, "abgebrochen — " + std::to_string(landed) + " neu, 0 aktualisiert, 0 verschoben, 0 gelöscht");
  EXPECT_FALSE(fsys::exists(u + "/dst/later"));
}


// On a server the same two ways out of the destination are closed: a file link at
// a target is replaced, and a folder swapped for a link between steps is found by
// the lstat right before each step.
TEST_F(SyncServer, UploadNeverGoesThroughALink) {
  home.writeFile("src/secret.txt", "from source");
  home.writeFile("src/sub/new.txt", "n");
  fsys::create_directories(u + "/dst/sub");
  fsys::create_directories(u + "/outside");
  fsys::create_directories(u + "/other");
  std::ofstream(u + "/outside/secret.txt") << "precious";
  fsys::create_symlink("../outside/secret.txt", u + "/dst/secret.txt");
  for (int i = 0; i < 20; ++i) {
    std::ofstream(u + "/dst/sub/f" + std::to_string(i)) << "planned for deletion";
    std::ofstream(u + "/other/f" + std::to_string(i)) << "someone else's";
  }
  own();
  SyncParams p = mirrorOf(home.path("src"), u + "/dst");
  p.ConnID = id;
  p.SrcSide = "local";
  SyncResult plan = syncCompare(conn.get(), p, {});
  ASSERT_EQ(plan.Error, "");
  ASSERT_EQ(plan.DeleteCount, 20);
  bool swapped = false;
  auto swap = [&](const SyncAction& a) {
    if (swapped || a.Action != std::string("delete")) return;
    swapped = true;
    fsys::rename(u + "/dst/sub", u + "/moved-away");
    fsys::create_symlink(u + "/other", u + "/dst/sub");
  };
  auto r = syncApply(conn.get(), p, plan.Actions, {}, {}, swap);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(home.readFile(u + "/outside/secret.txt"), "precious");
  EXPECT_FALSE(fsys::is_symlink(u + "/dst/secret.txt"));
  EXPECT_EQ(home.readFile(u + "/dst/secret.txt"), "from source");
  EXPECT_EQ(home.readFile(u + "/moved-away/new.txt"), "n");
  EXPECT_EQ(testing::namesIn(u + "/other").size(), 20u);
  ASSERT_EQ(r->Skipped.size(), 20u);
  EXPECT_EQ(r->Skipped[0].Reason, "Pfad führt über einen Link: " + u + "/dst/sub");
}

}  // namespace
}  // namespace oc
