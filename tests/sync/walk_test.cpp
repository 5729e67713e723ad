/*
 * Tests the walkers that feed a sync plan: the local walker, the parallel walker over a filesystem
 * interface (the local one or an SFTP connection), the root check, the destination lookup across
 * Unicode normal forms, the shared scan reporter and the case probe. Most tests build one mixed
 * tree with makeTree, walk it with kFilter and compare shape() of the result against kPlain,
 * adding the entries that followed links bring in. Hooks collect progress paths and error rels;
 * the error lists are guarded by a mutex because the parallel walk may report from several workers
 * at once.
 */
#include "sync/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

#include "api/bindings.h"
#include "fs/local_fs.h"
#include "remote/sftpclient.h"
#include "support/sshd.h"
#include "support/fault_fs.h"
#include "support/temp_home.h"

namespace oc {
namespace {

namespace fsys = std::filesystem;
using testing::Sshd;

// Parents are made first so any depth can be written in one call; the file holds size bytes of
// 'x', so the walked size equals the argument.
void writeFile(const std::string& path, size_t size) {
  fsys::create_directories(fsys::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// The result as "rel:d" for folders and "rel:size" for files, in order.
std::map<std::string, std::string> shape(const WalkResult& r) {
  std::map<std::string, std::string> out;
  // The map sorts by rel, so the comparison does not depend on walk order; mtimes are dropped here
  // and checked separately.
  for (const auto& [rel, m] : r) out[rel] = m.isDir ? "d" : std::to_string(m.size);
  return out;
}

// A tree with every kind of entry the walkers must sort out.
void makeTree(const std::string& root) {
  writeFile(root + "/a.txt", 3);
  writeFile(root + "/sub/b.txt", 5);
  writeFile(root + "/sub/skip.log", 1);
  writeFile(root + "/sub/deep/c.txt", 7);
  writeFile(root + "/node_modules/x/y.js", 1);
  writeFile(root + "/big.bin", 2000);
  // Trash folders at the root and below: neither shows up in kPlain, so the walkers leave them out
  // at any depth.
  writeFile(root + "/.OrlithTrash/old.txt", 1);
  writeFile(root + "/sub/.OrlithTrash/old.txt", 1);
  writeFile(root + "/elsewhere/e.txt", 1);
  fsys::create_directories(root + "/empty");
  // A folder link, a file link and a dangling link: none is in kPlain, and only the first two
  // appear when links are followed.
  fsys::create_symlink("../elsewhere", root + "/sub/to-elsewhere");
  fsys::create_symlink("a.txt", root + "/link.txt");
  fsys::create_symlink("nowhere", root + "/dangling");
  ::mkfifo((root + "/pipe").c_str(), 0644);
}

// big.bin (2000 bytes) is missing from kPlain, so with 1000 as the third field a file of that size
// is left out.
const SyncFilter kFilter{{"*.log", "node_modules", "/elsewhere"}, {}, 1000};

// What survives kFilter: no log, node_modules, elsewhere, big.bin, trash, link or pipe; the empty
// folder stays.
const std::map<std::string, std::string> kPlain = {
    {"a.txt", "3"}, {"sub", "d"}, {"sub/b.txt", "5"}, {"sub/deep", "d"}, {"sub/deep/c.txt", "7"}, {"empty", "d"}};

TEST(SyncWalk, LocalWalkAppliesFiltersAndLeavesLinksOut) {
  testing::TempHome home;
  makeTree(home.path("t"));
  testing::setFileMtime(home.path("t/a.txt"), 1700000000);
  std::vector<std::string> seen;
  WalkHooks hooks;
  hooks.progress = [&](const std::string& p) { seen.push_back(p); };
  WalkResult r = walkLocalTree(home.path("t"), kFilter, hooks);
  EXPECT_EQ(shape(r), kPlain);
  EXPECT_EQ(r["a.txt"].mtime, 1700000000);
  // Folders come back with mtime 0, so only file times can differ between two walks.
  EXPECT_EQ(r["sub"].mtime, 0);
  // Progress comes before the filters: the excluded folder itself is reached, not its content.
  EXPECT_NE(std::find(seen.begin(), seen.end(), home.path("t/node_modules")), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), home.path("t/node_modules/x")), seen.end());

  // A root given through a link is walked; "~" is expanded.
  fsys::create_symlink(home.path("t"), home.path("via"));
  // "~" is the temporary home, so this walks the link made just above.
  EXPECT_EQ(shape(walkLocalTree("~/via", kFilter, {})), kPlain);
}

TEST(SyncWalk, ParallelWalkFollowsLinksOnlyWhenAsked) {
  testing::TempHome home;
  makeTree(home.path("t"));
  // Following this link would reach the tree's top again; the walk must end there and report it
  // once under its rel.
  fsys::create_symlink("..", home.path("t/sub/deep/up"));  // a cycle
  std::vector<std::string> errors;
  std::mutex mu;
  WalkHooks hooks;
  hooks.onError = [&](const std::string& rel, const Error&) {
    std::lock_guard lock(mu);
    errors.push_back(rel);
  };
  // With no options the parallel walk follows links; the dangling one is still absent.
  auto followed = shape(walkTreeVia(localFs(), home.path("t"), kFilter, hooks));
  auto expected = kPlain;
  expected["link.txt"] = "3";
  expected["sub/to-elsewhere"] = "d";
  expected["sub/to-elsewhere/e.txt"] = "1";
  EXPECT_EQ(followed, expected);
  EXPECT_EQ(errors, std::vector<std::string>{"sub/deep/up"});  // the cycle is ended and told

  // Not following: the same as the local walker (a mirror's destination is walked so).
  EXPECT_EQ(shape(walkTreeVia(localFs(), home.path("t"), kFilter, {}, {.followLinks = false})), kPlain);
}

TEST(SyncWalk, ParallelWalkOverflowsTheQueueAndStops) {
  testing::TempHome home;
  // More folders in one place than the queue holds, and a file in each.
  const int kDirs = static_cast<int>(kWalkQueueRoom) + 300;
  for (int i = 0; i < kDirs; ++i) writeFile(home.path("w/d" + std::to_string(i) + "/f"), 1);
  for (int workers : {1, 8}) {
    WalkResult r = walkTreeVia(localFs(), home.path("w"), {}, {}, {.followLinks = false, .workers = workers});
    EXPECT_EQ(r.size(), static_cast<size_t>(2 * kDirs)) << workers;
  }
  // A stop part-way ends every worker; the call returns.
  std::atomic<int32_t> stop{0};
  std::atomic<int> reached{0};
  WalkHooks hooks;
  hooks.control = {&stop, nullptr};
  hooks.progress = [&](const std::string&) {
    // Stop after 100 progress calls; the walk returns with fewer than the full 2 * kDirs entries.
    if (++reached == 100) stop = 1;
  };
  WalkResult r = walkTreeVia(localFs(), home.path("w"), {}, hooks);
  EXPECT_LT(r.size(), static_cast<size_t>(2 * kDirs));
  // A stop set before the walk starts yields an empty result.
  stop = 1;
  EXPECT_TRUE(walkLocalTree(home.path("w"), {}, hooks).empty());
}

TEST(SyncWalk, CheckReadableLocal) {
  testing::TempHome home;
  writeFile(home.path("file"), 1);
  fsys::create_directories(home.path("dir"));
  // Arguments: local or not, the connection, the path, and whether it is the destination; failures
  // read "no-read|path|reason".
  EXPECT_TRUE(checkReadable(true, nullptr, home.path("dir"), false));
  auto err = [&](const std::string& p, bool dst) {
    auto s = checkReadable(true, nullptr, p, dst);
    return s ? std::string() : s.error().message;
  };
  EXPECT_EQ(err(home.path("file"), false), "no-read|" + home.path("file") + "|not a directory");
  EXPECT_TRUE(err(home.path("missing"), false).starts_with("no-read|" + home.path("missing") + "|"));
  // A missing destination is made, parents and all.
  EXPECT_EQ(err(home.path("new/dst"), true), "");
  EXPECT_TRUE(fsys::is_directory(home.path("new/dst")));
  // A destination below a file cannot be made, so the check fails instead of creating it.
  EXPECT_TRUE(err(home.path("file/below"), true).starts_with("no-read|"));
  EXPECT_EQ(err("x", false).substr(0, 10), "no-read|x|");
  // A server path with no connection fails without touching anything.
  EXPECT_EQ(checkReadable(false, nullptr, "/srv", false).error().message, "no-read|/srv|no connection");
}

TEST(SyncWalk, DstLookupMatchesAcrossNormalForms) {
  const std::string nfcName = "Caf\xC3\xA9", nfdName = "Cafe\xCC\x81";
  WalkResult dst = {{nfdName, {true, 0, 0}}, {nfdName + "/old.txt", {false, 4, 9}}, {"plain.txt", {false, 1, 1}}};
  // find returns an empty dstRel when the names match byte for byte, and the destination's
  // spelling when only the normal form differs; each hit is marked claimed.
  DstLookup look(dst);
  auto hit = look.find("plain.txt");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->dstRel, "");
  hit = look.find(nfcName + "/old.txt");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->dstRel, nfdName + "/old.txt");
  EXPECT_EQ(hit->meta->size, 4);
  EXPECT_TRUE(look.claimed(nfdName + "/old.txt"));
  EXPECT_FALSE(look.find("missing.txt"));
  // A new file below the folder goes through the destination's form of its name.
  EXPECT_EQ(look.mapNew(nfcName + "/new/x.txt"), nfdName + "/new/x.txt");
  EXPECT_TRUE(look.claimed(nfdName));
  // No leading part of this path is known on the destination, so mapNew has nothing to map and
  // returns "".
  EXPECT_EQ(look.mapNew("other/" + nfcName), "");
}

TEST(SyncWalk, ScanReporterCountsAndCapsErrors) {
  std::vector<int64_t> events;
  ScanReporter rep([&](int64_t n, const std::string&) { events.push_back(n); });
  // Both hooks count into one shared total; an event is sent at 1500 calls, not before.
  WalkHooks a = rep.hooks(), b = rep.hooks();
  for (int i = 0; i < 1499; ++i) a.progress("p");
  EXPECT_TRUE(events.empty());
  b.progress("p");  // the two walks share one count
  EXPECT_EQ(events, std::vector<int64_t>{1500});
  // 5003 errors are cut down to kMaxErrors, each stored as a "read" action with the error's
  // message as its reason.
  for (int i = 0; i < 5003; ++i) a.onError("r" + std::to_string(i), Error{"denied"});
  auto errors = rep.takeErrors();
  ASSERT_EQ(errors.size(), ScanReporter::kMaxErrors);
  EXPECT_EQ(errors[0].Action, "read");
  EXPECT_EQ(errors[0].Reason, "denied");
}

// The server side: links are followed there, unreadable folders are told, and
// a missing destination root is made on the server.
TEST(SyncWalk, ServerWalkAndRootCheck) {
  // Skipped where no test sshd can run.
  if (auto why = Sshd::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
  Sshd sshd;
  testing::TempHome home;
  EventHub events;
  App app(events);
  Registry reg;
  registerAllBindings(reg, app);
  Json session = {{"id", ""}, {"name", "t"}, {"host", "127.0.0.1"}, {"port", sshd.port()}, {"user", Sshd::kUser},
                  {"keyPath", ""}};
  auto connect = [&](Json fp) { return *parseJson(reg.call("Connect", Json::array({session, Sshd::kPassword, fp})).text); };
  Json c = connect("");
  // The first Connect may ask to confirm the host key; the second call passes the fingerprint it
  // returned.
  if (c.value("needConfirm", false)) c = connect(c["fingerprint"]);
  ASSERT_TRUE(c.contains("connID")) << c.dump();
  auto conn = app.connection(c["connID"]);

  std::string u = sshd.userDir();
  makeTree(u + "/t");
  fsys::remove(u + "/t/pipe");
  writeFile(u + "/t/locked/secret.txt", 1);
  // The tree must belong to the server's user; mode 000 makes locked unreadable, so it is listed
  // as a folder and reported.
  testing::run("chown -R octest: '" + u + "' && chmod 000 '" + u + "/t/locked'");

  std::vector<std::string> errors;
  std::mutex mu;
  WalkHooks hooks;
  hooks.onError = [&](const std::string& rel, const Error&) {
    std::lock_guard lock(mu);
    errors.push_back(rel);
  };
  auto expected = kPlain;
  expected["link.txt"] = "3";
  expected["sub/to-elsewhere"] = "d";
  expected["sub/to-elsewhere/e.txt"] = "1";
  expected["locked"] = "d";
  EXPECT_EQ(shape(walkTreeVia(*conn, u + "/t", kFilter, hooks)), expected);
  EXPECT_EQ(errors, std::vector<std::string>{"locked"});

  errors.clear();
  // An unreadable root gives an empty result and no onError call.
  EXPECT_TRUE(walkTreeVia(*conn, u + "/t/locked", {}, hooks).empty());
  EXPECT_TRUE(errors.empty());  // the root is the root check's business

  EXPECT_TRUE(checkReadable(false, conn.get(), u + "/t", false));
  // A missing destination root is created on the server, parents included.
  EXPECT_TRUE(checkReadable(false, conn.get(), u + "/made/here", true));
  EXPECT_TRUE(fsys::is_directory(u + "/made/here"));
  auto locked = checkReadable(false, conn.get(), u + "/t/locked", false);
  ASSERT_FALSE(locked);
  EXPECT_TRUE(locked.error().message.starts_with("no-read|" + u + "/t/locked|")) << locked.error().message;
  reg.call("Disconnect", Json::array({c["connID"]}));
}

// The case probe leaves nothing behind and tells a folding side from one that
// tells case apart.
TEST(SyncWalk, CaseProbe) {
  testing::TempHome home;
  home.makeDir("d");
  // A local folder that tells case apart; the probe leaves no file in it.
  EXPECT_FALSE(namesIgnoreCase(localFs(), home.path("d")));
  EXPECT_TRUE(testing::namesIn(home.path("d")).empty());
  struct Folding : testing::FaultFs {
    // lstat lowercases every path, so a probe name in another case still finds the entry, as on a
    // folding filesystem.
    Result<FsStat> lstat(const std::string& path) override {
      std::string lower = path;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return FaultFs::lstat(lower);
    }
  } folding;
  folding.putDir("/d");
  EXPECT_TRUE(namesIgnoreCase(folding, "/d"));
  // Only "/d" is left, so the probe removed what it wrote.
  EXPECT_EQ(folding.snapshot().size(), 1u);  // only "/d"
}

}  // namespace
}  // namespace oc
