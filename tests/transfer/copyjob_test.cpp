/*
 * Tests the copy job's helper functions and the copy-related bound methods on the local disk.
 * cleanCopyErr turns an error into a short row text chosen by its code, copySummary words the
 * result, and ProgressMeter derives rate, estimate and stall from timed samples. The CopyJobs
 * fixture registers all bindings against an App and records every copy:progress event under a
 * mutex. It calls CopyItems, CopyPreflight and MoveInto through the registry with paths inside a
 * temporary home. Results are compared as whole strings, so their wording is part of what is
 * tested.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "api/bindings.h"
#include "core/oserror.h"
#include "fs/local_fs.h"
#include "support/temp_home.h"
#include "transfer/copyjob.h"
#include "core/job.h"

namespace oc {
namespace {

namespace fsys = std::filesystem;
using namespace std::chrono_literals;

TEST(CleanCopyErr, RowsInOrderAndTheCutOfLongMessages) {
  // 200 bytes, cut to the first 140 plus an ellipsis.
  std::string longAscii(200, 'x');
  // 139 ASCII bytes, then "ü" (2 bytes) across the 140-byte limit.
  std::string longUtf8 = std::string(139, 'a') + "ü" + std::string(60, 'b');
  struct Case {
    Error error;
    std::string expected;
  };
  // The wording follows the error's code, whatever language its text is in.
  const Case cases[] = {
      {osError("open", "/x", EACCES), "keine Berechtigung (permission denied)"},
      {osError("open", "/x", ENOENT), "Zielordner nicht gefunden"},
      {osError("write", "/x", ENOSPC), "kein Speicherplatz / Quota erreicht"},
      {osError("write", "/x", EDQUOT), "kein Speicherplatz / Quota erreicht"},
      {osError("open", "/x", EROFS), "Ziel ist schreibgeschützt"},
      {osError("rename", "a", "b", EEXIST), "existiert bereits"},
      {Error{"create /x: Permission denied", ErrCode::Permission}, "keine Berechtigung (permission denied)"},
      {Error{"permission denied: no space"}, "permission denied: no space"},  // a text alone decides nothing
      {Error{"sftp: Failure"}, "Failure"},
      {Error{"a sftp: Failure"}, "a sftp: Failure"},
      {Error{longAscii}, std::string(140, 'x') + "…"},
      {Error{longUtf8}, std::string(139, 'a') + "…"},
  };
  // The cut never splits a multi-byte character, so the UTF-8 case keeps only its 139 a's. The
  // "sftp: " prefix is dropped only at the start of the text.
  for (const auto& c : cases) EXPECT_EQ(cleanCopyErr(c.error), c.expected) << c.error.message;
}

TEST(CopySummary, Wording) {
  // Arguments are copied, skipped and failed counts, the error text and whether the job was
  // cancelled; the copied count always appears, zero skips and errors do not.
  EXPECT_EQ(copySummary(5, 0, 0, "", false), "5 kopiert");
  EXPECT_EQ(copySummary(2, 3, 0, "", false), "2 kopiert, 3 übersprungen");
  EXPECT_EQ(copySummary(0, 0, 2, "keine Berechtigung (permission denied)", false),
            "0 kopiert, 2 Fehler: keine Berechtigung (permission denied)");
  EXPECT_EQ(copySummary(1, 1, 1, "x", true), "abgebrochen — 1 kopiert, 1 übersprungen, 1 Fehler: x");
}

TEST(ProgressMeter, SmoothedRateEtaAndStall) {
  SteadyTime t0{};
  ProgressMeter m(t0);
  constexpr int64_t MiB = 1 << 20;
  // Sample arguments are time, bytes done, bytes total and paused. At 10 MiB after 1 s the rate is
  // 10, and the remaining 90 MiB give an estimate of 9 s.
  auto r = m.sample(t0 + 1s, 10 * MiB, 100 * MiB, false);
  EXPECT_DOUBLE_EQ(r.mbps, 10);  // the first rate is taken as it is
  EXPECT_DOUBLE_EQ(r.eta, 9);
  r = m.sample(t0 + 2s, 30 * MiB, 100 * MiB, false);
  // 20 MiB in the second second, blended with the previous rate: 0.6*10 + 0.4*20 = 14.
  EXPECT_DOUBLE_EQ(r.mbps, 0.6 * 10 + 0.4 * 20);
  EXPECT_FALSE(r.stalled);
  // The last progress was at 2 s, so 22 s is exactly 20 s without progress; only 23 s, 21 s
  // without progress, counts as a stall.
  r = m.sample(t0 + 22s, 30 * MiB, 100 * MiB, false);
  EXPECT_FALSE(r.stalled) << "exactly 20 s is not yet a stall";
  r = m.sample(t0 + 23s, 30 * MiB, 100 * MiB, false);
  EXPECT_TRUE(r.stalled);

  // Paused: never stalled, and the wait does not count once the pause ends.
  ProgressMeter p(t0);
  EXPECT_FALSE(p.sample(t0 + 30s, 0, 100, true).stalled);
  // The 30 s spent paused are not counted as time without progress after resuming.
  EXPECT_FALSE(p.sample(t0 + 31s, 0, 100, false).stalled);
  // Done: nothing left, so neither an estimate nor a stall.
  ProgressMeter d(t0);
  r = d.sample(t0 + 40s, 100, 100, false);
  // With bytes done equal to total, the estimate is -1.
  EXPECT_EQ(r.eta, -1);
  EXPECT_FALSE(r.stalled);
}

class CopyJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAllBindings(registry, app);
    // Events are matched by the quoted event name and stored under the lock, which the tests also
    // take before reading.
    events.attach([this](const std::string& m) {
      std::lock_guard lock(mu);
      if (m.find("\"copy:progress\"") != std::string::npos) progress.push_back(*parseJson(m));
    });
  }
  std::string p(const std::string& rel) { return home.path(rel); }

  // The summary, or "error: <text>".
  std::string copy(std::vector<std::string> items, const std::string& dest, const std::string& mode = "replace") {
    // Both sides are local with empty connection IDs; mode defaults to replace.
    Json job = {{"srcConnID", ""}, {"dstConnID", ""}, {"items", items}, {"destDir", dest},
                {"srcLocal", true}, {"dstLocal", true}, {"mode", mode}};
    CallOutcome out = registry.call("CopyItems", Json::array({job}));
    if (!out.ok) return "error: " + out.text;
    // On success the call's result is a JSON string holding the summary.
    return parseJson(out.text)->get<std::string>();
  }
  std::string call(const std::string& method, Json args) {
    CallOutcome out = registry.call(method, args);
    return out.ok ? parseJson(out.text)->get<std::string>() : "error: " + out.text;
  }

  testing::TempHome home;
  EventHub events;
  App app{events};
  Registry registry;
  std::mutex mu;
  std::vector<Json> progress;
};

TEST_F(CopyJobs, MergeKeepsExistingFilesAndReplaceOverwritesThem) {
  // Both modes start from a fresh src and dst. Merge skips the 3 files that already exist and
  // copies 2; replace overwrites all 5.
  for (std::string mode : {"merge", "replace"}) {
    SCOPED_TRACE(mode);
    fsys::remove_all(p("src"));
    fsys::remove_all(p("dst"));
    for (int i = 0; i < 5; ++i) home.writeFile("src/f" + std::to_string(i), "new " + std::to_string(i));
    for (int i = 0; i < 3; ++i) home.writeFile("dst/f" + std::to_string(i), "old");
    std::vector<std::string> items;
    for (int i = 0; i < 5; ++i) items.push_back(p("src/f" + std::to_string(i)));
    EXPECT_EQ(copy(items, p("dst"), mode), mode == "merge" ? "2 kopiert, 3 übersprungen" : "5 kopiert");
    EXPECT_EQ(home.readFile(p("dst/f0")), mode == "merge" ? "old" : "new 0");
    EXPECT_EQ(home.readFile(p("dst/f4")), "new 4");
  }
}

TEST_F(CopyJobs, TreesFoldersLinksAndSpecialFiles) {
  home.writeFile("src/a/one", "1");
  home.writeFile("src/a/b/two", "22");
  home.makeDir("src/a/empty");
  fsys::create_symlink(p("src/a/one"), p("src/a/link"));
  ::mkfifo(p("src/a/fifo").c_str(), 0644);
  // The link is made again as a link; the pipe cannot be copied and says so.
  EXPECT_EQ(copy({p("src/a")}, p("dst")), "3 kopiert, 1 Fehler: keine normale Datei: " + p("src/a/fifo"));
  // "3 kopiert" counts one, two and the link. The empty folder is created but not counted.
  EXPECT_EQ(home.readFile(p("dst/a/b/two")), "22");
  EXPECT_TRUE(fsys::is_directory(p("dst/a/empty")));
  EXPECT_TRUE(fsys::is_symlink(p("dst/a/link"))) << "local links are not followed";
  EXPECT_EQ(fsys::read_symlink(p("dst/a/link")), p("src/a/one"));
  EXPECT_FALSE(fsys::exists(fsys::symlink_status(p("dst/a/fifo"))));
  // The destination must not keep a file named .orlith-writetest.
  EXPECT_FALSE(fsys::exists(p("dst/.orlith-writetest")));

  // The last report: everything done, the byte counts complete.
  std::lock_guard lock(mu);
  ASSERT_FALSE(progress.empty());
  // The payload is the event's first argument; 3 bytes are "1" plus "22", the link adding none.
  const Json& last = progress.back()["args"][0];
  EXPECT_EQ(last["done"], 3);
  EXPECT_EQ(last["total"], 3);
  EXPECT_EQ(last["bytesDone"], 3);
  EXPECT_EQ(last["bytesTotal"], 3);
  EXPECT_EQ(last["paused"], false);
  EXPECT_EQ(last["stalled"], false);
  for (const char* key : {"name", "fileBytesDone", "fileBytesTotal", "mbps", "eta"}) EXPECT_TRUE(last.contains(key)) << key;
}

TEST_F(CopyJobs, DeepTreesArriveWhole) {
  // Local walks follow no links, so they need no depth limit: nothing below 64
  // levels may vanish from a copy.
  std::string deep = "src/top";
  // 70 nested folders below top, deeper than 64 levels.
  for (int i = 0; i < 70; ++i) deep += "/d" + std::to_string(i);
  home.writeFile("src/top/first.txt", "1");
  home.writeFile(deep + "/last.txt", "70");
  EXPECT_EQ(copy({p("src/top")}, p("dst")), "2 kopiert");
  // substr(3) drops "src", so the copy lies at dst/top/d0/.../d69.
  EXPECT_EQ(home.readFile(p("dst" + deep.substr(3) + "/last.txt")), "70");
}

TEST_F(CopyJobs, ALinkAtTheTargetIsWrittenThrough) {
  home.writeFile("dotfiles/.bashrc", "old");
  home.writeFile("src/.bashrc", "new");
  home.makeDir("dst");
  // The relative link resolves from dst to the file in dotfiles.
  fsys::create_symlink("../dotfiles/.bashrc", p("dst/.bashrc"));
  EXPECT_EQ(copy({p("src/.bashrc")}, p("dst")), "1 kopiert");
  EXPECT_TRUE(fsys::is_symlink(p("dst/.bashrc"))) << "the link stays";
  EXPECT_EQ(home.readFile(p("dotfiles/.bashrc")), "new");
  // No temporary or second file stays beside the file written through the link.
  EXPECT_EQ(testing::namesIn(p("dotfiles")), std::set<std::string>{".bashrc"});
}

TEST_F(CopyJobs, EmptyAndUnreadableSelections) {
  home.makeDir("e1");
  home.makeDir("e2/sub");
  // Nothing is copied, but the empty folder tree is still created in the destination.
  EXPECT_EQ(copy({p("e1"), p("e2")}, p("dst")), "0 kopiert");
  EXPECT_TRUE(fsys::is_directory(p("dst/e2/sub")));
  // An empty selection reports "0 Dateien" instead of a copy summary.
  EXPECT_EQ(copy({}, p("dst")), "0 Dateien");
  // Items that cannot be read are never left out without a word.
  EXPECT_EQ(copy({p("missing"), p("also-missing")}, p("dst")), "0 kopiert, 2 Fehler: Zielordner nicht gefunden");
}

TEST_F(CopyJobs, RefusedJobs) {
  home.writeFile("Data/x.txt", "x");
  home.makeDir("Data/sub");
  home.writeFile("plainfile", "");
  struct Case {
    std::string name;
    Json job;
    std::string error;
  };
  // Builds a local-to-local replace job; the two connection cases give neither mode nor the other
  // side's ID.
  auto local = [](std::vector<std::string> items, std::string dest) {
    return Json{{"items", items}, {"destDir", dest}, {"srcLocal", true}, {"dstLocal", true}, {"mode", "replace"}};
  };
  const Case cases[] = {
      {"into itself", local({p("Data")}, p("Data/sub")), "copy.err.intoItself"},
      {"same file", local({p("Data/x.txt")}, p("Data")), "copy.err.sameFile"},
      {"unknown source connection", Json{{"srcConnID", "s0"}, {"items", {"/a"}}, {"destDir", p("d")}, {"dstLocal", true}},
       "nicht verbunden"},
      {"unknown target connection", Json{{"dstConnID", "s0"}, {"items", {p("Data")}}, {"destDir", "/d"}, {"srcLocal", true}},
       "nicht verbunden"},
      {"no write", local({p("Data/x.txt")}, p("plainfile/sub")), "no-write|" + p("plainfile/sub") + "|"},
  };
  for (const auto& c : cases) {
    CallOutcome out = registry.call("CopyItems", Json::array({c.job}));
    ASSERT_FALSE(out.ok) << c.name;
    // Only the error's prefix is compared, since the no-write text continues after the second bar.
    EXPECT_EQ(out.text.substr(0, c.error.size()), c.error) << c.name << ": " << out.text;
  }
  EXPECT_FALSE(fsys::exists(p("Data/sub/Data"))) << "nothing was created";

  // Preflight answers with the error key as its result, not as a failed call, and "" when the copy
  // may go ahead.
  EXPECT_EQ(call("CopyPreflight", {Json::array({p("Data/x.txt"), p("plainfile")}), p("elsewhere")}), "");
  EXPECT_EQ(call("CopyPreflight", {Json::array({p("plainfile"), p("Data")}), p("Data/sub")}), "copy.err.intoItself");
  EXPECT_EQ(call("CopyPreflight", {Json::array({p("Data/x.txt")}), p("Data")}), "copy.err.sameFile");
}

TEST_F(CopyJobs, MoveIntoNeverOverwrites) {
  home.writeFile("a/one", "1");
  home.writeFile("a/two", "2");
  home.writeFile("target/two", "existing");
  home.makeDir("folder/sub");
  auto move = [&](std::vector<std::string> items, const std::string& dest) {
    return call("MoveInto", {"", items, dest, true});
  };
  // Moves never overwrite: a/two is skipped and stays at its source, while a/one moves.
  EXPECT_EQ(move({p("a/one"), p("a/two")}, p("target")), "1 verschoben, 1 übersprungen");
  EXPECT_EQ(home.readFile(p("target/two")), "existing");
  EXPECT_EQ(home.readFile(p("a/two")), "2");
  EXPECT_EQ(home.readFile(p("target/one")), "1");

  // A folder into its own subfolder, or a file into its own folder, is skipped rather than failed.
  EXPECT_EQ(move({p("folder")}, p("folder/sub")), "0 verschoben, 1 übersprungen");
  EXPECT_EQ(move({p("target/one")}, p("target")), "0 verschoben, 1 übersprungen");
  EXPECT_EQ(move({p("target/one"), p("a/two")}, p("folder")), "2 verschoben");
  // A missing source counts as an error, and the summary carries no error text after "Fehler".
  EXPECT_EQ(move({p("missing")}, p("folder")), "0 verschoben, 1 Fehler");
  // An unknown connection makes the call fail with this text.
  EXPECT_EQ(call("MoveInto", {"s0", Json::array({"/a"}), "/b", false}), "error: nicht verbunden");
}

}  // namespace
}  // namespace oc
