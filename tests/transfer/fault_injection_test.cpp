// Failure paths of copy, move, sync apply and extraction on the in-memory file
// system with faults: every faultable call a clean run makes is failed in turn,
// plus a full disk and a stall. After each, what was there is intact or complete,
// never cut off; no temporary stays behind; a run that did not finish its work
// does not answer success.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/craft.h"
#include "archive/extract.h"
#include "fs/local_fs.h"
#include "support/fault_fs.h"
#include "support/temp_home.h"
#include "sync/syncapply.h"
#include "transfer/copyjob.h"
#include "transfer/move.h"

namespace oc {
namespace {

using namespace std::chrono_literals;
using testing::FaultFs;
using testing::FsOp;
namespace fsys = std::filesystem;

// Bytes that differ everywhere, so that a file cut or put together wrongly shows.
std::string noise(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  for (auto& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}
const std::string kBig = noise((3 << 20) / 2, 1);  // two chunks of the plain copy
const std::string kHuge = noise(17 << 20, 2);      // the pipelined copy

// A state as the snapshots tell it: "d", "l <text>", or "f <size> #<hash>".
std::string fileState(const std::string& data) {
  return "f " + std::to_string(data.size()) + " #" + std::to_string(std::hash<std::string>{}(data));
}
using Snapshot = std::map<std::string, std::string>;

Snapshot memSnapshot(const FaultFs& mem, const std::string& root) {
  Snapshot out;
  for (const auto& [path, state] : mem.snapshot()) {
    if (!path.starts_with(root + "/")) continue;
    out[path.substr(root.size() + 1)] = state[0] == 'f' ? fileState(state.substr(2)) : state;
  }
  return out;
}

Snapshot localSnapshot(const std::string& root) {
  Snapshot out;
  for (const auto& e : fsys::recursive_directory_iterator(root)) {
    std::string rel = fsys::relative(e.path(), root).string();
    if (e.is_symlink()) out[rel] = "l " + fsys::read_symlink(e.path()).string();
    else if (e.is_directory()) out[rel] = "d";
    else out[rel] = fileState(testing::TempHome::readFile(e.path().string()));
  }
  return out;
}

// The sides of one run: the local disk (a throwaway home) and the file system in memory.
struct World {
  testing::TempHome home;
  FaultFs mem;
  std::atomic<int32_t> cancel{0};
  JobControl ctl() const { return {&cancel, nullptr}; }
};

struct Outcome {
  bool ok = false;
  bool cancelled = false;
  std::string why;  // the (last) error reported
};

// One operation that writes below "/dst" in memory (or below "dst" in the home).
struct Scenario {
  const char* name;
  bool localTarget = false;
  bool allOrNothing = false;  // a failure leaves every target as it was
  // Every entry the run changes, rel below the written folder -> its state after
  // success ("" when it is gone then).
  std::map<std::string, std::string> targets;
  std::function<void(World&)> prepare;
  std::function<Outcome(World&)> run;
  // A call that holds the run in the middle of a file (none: nothing to stop in between).
  std::optional<FsOp> busyOn = FsOp::Write;
};

Outcome copyOutcome(const CopyOutcome& o) {
  return {o.failed == 0 && !o.cancelled, o.cancelled, o.lastError.message};
}

Outcome syncRun(World& w, const std::vector<SyncAction>& actions) {
  SyncParams p;
  p.ConnID = "c";
  p.SrcSide = "local";
  p.SrcPath = w.home.path("src");
  p.DstPath = "/dst";
  p.Mode = "mirror";
  p.DeletePolicy = "permanent";
  auto r = syncApply(&w.mem, p, actions, {}, w.ctl());
  if (!r) return {false, false, r.error().message};
  return {r->Skipped.empty() && !r->Cancelled, r->Cancelled, r->Skipped.empty() ? "" : r->Skipped.back().Reason};
}

SyncAction action(const std::string& kind, const std::string& rel, int64_t size = 0, const std::string& from = "") {
  SyncAction a;
  a.Action = kind;
  a.Rel = rel;
  a.From = from;
  a.Size = size;
  return a;
}

std::vector<Scenario> scenarios() {
  return {
      {"CopyNewFolder", false, false,
       {{"tree", "d"}, {"tree/sub", "d"}, {"tree/sub/big.bin", fileState(kBig)}, {"tree/note.txt", fileState("note")}},
       [](World& w) {
         w.home.writeFile("src/tree/sub/big.bin", kBig);
         w.home.writeFile("src/tree/note.txt", "note");
         w.mem.putDir("/dst");
       },
       [](World& w) {
         Enumeration en = enumerateItems(localFs(), true, {w.home.path("src/tree")}, w.ctl());
         return copyOutcome(runCopy(en, localFs(), true, w.mem, false, "/dst", false, w.ctl(), {}));
       }},
      {"CopyReplacesFileAndLink", false, false,
       {{"tree/huge.bin", fileState(kHuge)}, {"tree/ln", "l huge.bin"}},
       [](World& w) {
         w.home.writeFile("src/tree/huge.bin", kHuge);
         ASSERT_EQ(::symlink("huge.bin", w.home.path("src/tree/ln").c_str()), 0);
         w.mem.putFile("/dst/tree/huge.bin", "old huge");
         w.mem.putFile("/dst/tree/ln", "old file where the link goes");
       },
       [](World& w) {
         Enumeration en = enumerateItems(localFs(), true, {w.home.path("src/tree")}, w.ctl());
         return copyOutcome(runCopy(en, localFs(), true, w.mem, false, "/dst", false, w.ctl(), {}));
       }},
      {"DownloadReplacesLocalFile", true, true,
       {{"big.bin", fileState(kBig)}},
       [](World& w) {
         w.mem.putFile("/src/big.bin", kBig);
         w.home.writeFile("dst/big.bin", "old");
       },
       [](World& w) {
         Enumeration en = enumerateItems(w.mem, false, {"/src/big.bin"}, w.ctl());
         return copyOutcome(runCopy(en, w.mem, false, localFs(), true, w.home.path("dst"), false, w.ctl(), {}));
       },
       FsOp::Read},
      {"SyncNewInNewFolder", false, false,
       {{"sub", "d"}, {"sub/big.bin", fileState(kBig)}},
       [](World& w) {
         w.home.writeFile("src/sub/big.bin", kBig);
         w.mem.putDir("/dst");
       },
       [](World& w) { return syncRun(w, {action("new", "sub/big.bin", kBig.size())}); }},
      {"SyncUpdateMoveDelete", false, false,
       {{"big.bin", fileState(kBig)}, {"was.txt", ""}, {"moved.txt", fileState("w")}, {"gone.txt", ""}},
       [](World& w) {
         w.home.writeFile("src/big.bin", kBig);
         w.home.writeFile("src/moved.txt", "w");
         w.mem.putFile("/dst/big.bin", "old");
         w.mem.putFile("/dst/was.txt", "w");
         w.mem.putFile("/dst/gone.txt", "g");
       },
       [](World& w) {
         return syncRun(w, {action("move", "moved.txt", 1, "was.txt"), action("update", "big.bin", kBig.size()),
                            action("delete", "gone.txt")});
       }},
      {"MoveInto", false, false,
       {{"a.txt", ""}, {"into/a.txt", fileState("A")}, {"b", ""}, {"b/x", ""}, {"into/b", "d"}, {"into/b/x", fileState("X")}},
       [](World& w) {
         w.mem.putFile("/dst/a.txt", "A");
         w.mem.putFile("/dst/b/x", "X");
         w.mem.putDir("/dst/into");
       },
       [](World& w) {
         std::string said = moveInto(w.mem, false, {"/dst/a.txt", "/dst/b"}, "/dst/into");
         return Outcome{said == "2 verschoben", false, said};
       },
       std::nullopt},
      {"ExtractZip", false, true,
       {{"t", "d"},
        {"t/empty", "d"},
        {"t/sub", "d"},
        {"t/sub/big.bin", fileState(kBig)},
        {"t/other.txt", fileState("other")}},
       [](World& w) {
         w.home.writeFile("in/t.zip", testing::zipArchive({{"empty/", "", 0755, '5'},
                                                           {"sub/big.bin", kBig},
                                                           {"other.txt", "other"}}));
         w.mem.putDir("/dst");
       },
       [](World& w) {
         auto r = extractArchive(w.home.path("in/t.zip"), "/dst", w.ctl(), {}, w.mem);
         if (r) return Outcome{*r == "/dst/t", false, *r};
         return Outcome{false, isCancelled(r.error()), r.error().message};
       }},
  };
}

void PrintTo(const Scenario& sc, std::ostream* os) { *os << sc.name; }

class FaultInjection : public ::testing::TestWithParam<Scenario> {
 protected:
  Snapshot snapshot(World& w) const {
    return GetParam().localTarget ? localSnapshot(w.home.path("dst")) : memSnapshot(w.mem, "/dst");
  }

  // What may be after a run that answered `out`, given what was before it.
  void expectSound(const Snapshot& before, const Snapshot& after, const Outcome& out, bool leftoversAllowed) {
    const Scenario& sc = GetParam();
    auto state = [](const Snapshot& s, const std::string& rel) {
      auto it = s.find(rel);
      return it == s.end() ? std::string() : it->second;
    };
    for (const auto& [rel, wanted] : sc.targets) {
      std::string now = state(after, rel), was = state(before, rel);
      if (out.ok) {
        EXPECT_EQ(now, wanted) << rel << ": reported success, but it is not complete";
      } else if (sc.allOrNothing) {
        EXPECT_EQ(now, was) << rel << ": a failed run changed it";
      } else {
        EXPECT_TRUE(now == was || now == wanted) << rel << " is cut off or wrong: " << now;
      }
    }
    if (leftoversAllowed) return;
    for (const auto& [rel, now] : after) {
      if (sc.targets.contains(rel)) continue;
      bool newFolder = now == "d" && !before.contains(rel) && !(sc.allOrNothing && !out.ok);
      EXPECT_TRUE(state(before, rel) == now || newFolder) << "left behind: " << rel << " (" << now << ")";
    }
    for (const auto& [rel, was] : before) {
      if (!sc.targets.contains(rel)) {
        EXPECT_TRUE(after.contains(rel)) << "lost: " << rel;
      }
    }
  }
};

struct FaultRow {
  std::string name;
  std::function<void(FaultFs&)> arm;
  bool leftoversAllowed = false;  // the fault keeps a temporary from being removed
  bool noSpace = false;
};

TEST_P(FaultInjection, EveryFailedCallLeavesTheOldStateOrTheNewOne) {
  const Scenario& sc = GetParam();
  std::map<FsOp, int> calls;
  {
    World w;
    sc.prepare(w);
    Snapshot before = snapshot(w);
    Outcome clean = sc.run(w);
    ASSERT_TRUE(clean.ok) << clean.why;
    expectSound(before, snapshot(w), clean, false);
    for (FsOp op : testing::kFsOps) calls[op] = w.mem.calls(op);
  }

  std::vector<FaultRow> rows;
  for (FsOp op : testing::kFsOps)
    for (int n = 1; n <= std::min(calls[op], 4); ++n)
      rows.push_back({std::string(testing::fsOpName(op)) + " #" + std::to_string(n),
                      [op, n](FaultFs& m) { m.failNth(op, n); }, op == FsOp::Remove});
  rows.push_back({"no space after 256 KiB", [](FaultFs& m) { m.noSpaceAfter(256 << 10); }, false, true});
  rows.push_back({"every call held past its time",
                  [busy = sc.busyOn.value_or(FsOp::Write)](FaultFs& m) { m.stall(busy, 20ms); }});

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    World w;
    sc.prepare(w);
    Snapshot before = snapshot(w);
    row.arm(w.mem);
    Outcome out = sc.run(w);
    if (w.mem.fired() == 0) continue;  // the run never came to the faulty call
    expectSound(before, snapshot(w), out, row.leftoversAllowed);
    if (row.noSpace && !out.ok) {
      EXPECT_NE(out.why.find(std::strerror(ENOSPC)), std::string::npos) << out.why;
    }
  }
}

// A run held in the middle of a file (a silent server, a slow disk) and stopped
// meanwhile ends as stopped, with the old state and nothing half done.
TEST_P(FaultInjection, StopWhileAFileIsHeldLeavesTheOldState) {
  const Scenario& sc = GetParam();
  if (!sc.busyOn) GTEST_SKIP() << "nothing to hold in the middle";
  World w;
  sc.prepare(w);
  Snapshot before = snapshot(w);
  // Held while a file is being written (read, for a download): the stop comes in its middle.
  w.mem.stall(*sc.busyOn, 20s);
  auto running = std::async(std::launch::async, [&] { return sc.run(w); });
  ASSERT_TRUE(w.mem.waitStalled(*sc.busyOn, 10s));
  w.cancel.store(1);
  w.mem.release();
  Outcome out = running.get();
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.cancelled) << out.why;
  expectSound(before, snapshot(w), out, false);
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultInjection, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// The knobs themselves, since every test above leans on them.
TEST(FaultFs, FaultsCountFromNowAndHurtTheWayRealOnesDo) {
  FaultFs m;
  m.putDir("/d");
  auto writeAll = [&](const std::string& path, const std::string& data) -> Status {
    OC_ASSIGN_OR_RETURN(auto w, m.openWrite(path, 0644));
    OC_TRY(w->write(data.data(), data.size()));
    return w->close();
  };
  ASSERT_TRUE(writeAll("/d/a", "12345678"));
  m.failNth(FsOp::Write, 2);  // the second write from now, not from the start
  ASSERT_TRUE(writeAll("/d/b", "12345678"));
  EXPECT_EQ(writeAll("/d/c", "12345678").error().code, ErrCode::Io);
  EXPECT_EQ(*m.fileData("/d/c"), "1234");  // half of the failed write arrived

  m.failNth(FsOp::Close, 1, ErrCode::NoSpace);
  EXPECT_EQ(writeAll("/d/e", "12345678").error().code, ErrCode::NoSpace);
  EXPECT_EQ(*m.fileData("/d/e"), "1234");  // a late error lost the tail

  m.noSpaceAfter(5);
  EXPECT_EQ(writeAll("/d/f", "12345678").error().code, ErrCode::NoSpace);
  EXPECT_EQ(*m.fileData("/d/f"), "12345");
  EXPECT_EQ(m.calls(FsOp::Write), 5);
  EXPECT_EQ(m.fired(), 3);

  m.stall(FsOp::Mkdir, 10s);
  auto made = std::async(std::launch::async, [&] { return m.mkdir("/d/held", 0755); });
  ASSERT_TRUE(m.waitStalled(FsOp::Mkdir, 5s));
  EXPECT_FALSE(m.lstat("/d/held"));
  m.release();
  EXPECT_TRUE(made.get());
  m.stall(FsOp::Mkdir, 10ms);
  EXPECT_FALSE(m.mkdir("/d/late", 0755));  // nobody released it in time
}

}  // namespace
}  // namespace oc
