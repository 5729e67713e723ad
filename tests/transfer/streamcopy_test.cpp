/*
 * Tests copyStream, which moves bytes from a FileReader to a FileWriter in plain or pipelined
 * mode, reports progress per chunk and obeys the cancel and pause flags of a CopyCtl. MemReader
 * and MemWriter keep both ends in memory and can fail at chosen offsets, so chunking and error
 * paths can be traced exactly. The Primitives fixture covers copyLocalToLocal and checkDstWritable
 * on real files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "core/atomic_file.h"
#include "transfer/streamcopy.h"
#include "transfer/transferfile.h"
#include "support/temp_home.h"

namespace oc {
namespace {

namespace fsys = std::filesystem;
using namespace std::chrono_literals;

constexpr size_t MiB = 1 << 20;

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
  return s;
}

// A source that answers at most `maxRead` bytes per call and can fail at an offset.
struct MemReader : FileReader {
  std::string data;
  size_t maxRead = SIZE_MAX;
  std::optional<size_t> failAt;
  size_t pos = 0;
  // Counts every call, failing ones included, so a test can tell whether reading went on after the
  // stream returned.
  std::atomic<int> reads{0};

  // Returns the smallest of the buffer, maxRead, what is left and the distance to failAt. Once pos
  // reaches failAt, every further call fails. With failAt at 9 MiB + 5, exactly that many bytes
  // are handed out before the error.
  Result<size_t> read(char* buf, size_t cap) override {
    ++reads;
    if (failAt && pos >= *failAt) return fail("read src: Input/output error");
    size_t n = std::min({cap, maxRead, data.size() - pos, failAt ? *failAt - pos : SIZE_MAX});
    std::memcpy(buf, data.data() + pos, n);
    pos += n;
    return n;
  }
};

// Keeps the written bytes behind a mutex, because a test polls size() from its own thread while
// copyStream writes.
struct MemWriter : FileWriter {
  std::mutex mu;
  std::string out;
  std::optional<size_t> failAfter;

  Status write(const char* data, size_t n) override {
    std::lock_guard lock(mu);
    // A write that would carry the total past failAfter is refused whole, so out never holds more
    // than failAfter bytes.
    if (failAfter && out.size() + n > *failAfter) return fail("write dst: No space left on device");
    out.append(data, n);
    return {};
  }
  Status close() override { return {}; }
  size_t size() {
    std::lock_guard lock(mu);
    return out.size();
  }
};

TEST(CopyStream, ChunkSizesAndContent) {
  struct Case {
    bool pipelined;
    size_t size;
    size_t maxRead;  // how much the source gives per read
    std::vector<int64_t> chunks;
  };
  const Case cases[] = {
      {false, 0, SIZE_MAX, {}},
      {true, 0, SIZE_MAX, {}},
      {false, 2 * MiB + MiB / 2, SIZE_MAX, {int64_t(MiB), int64_t(MiB), int64_t(MiB / 2)}},
      {false, 2 * MiB, 1000, {int64_t(MiB), int64_t(MiB)}},  // short reads still fill the buffer
      {true, 16 * MiB + 1, 300000, {int64_t(8 * MiB), int64_t(8 * MiB), 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pipelined=" << c.pipelined << " size=" << c.size);
    MemReader src;
    src.data = pattern(c.size);
    src.maxRead = c.maxRead;
    MemWriter dst;
    std::vector<int64_t> seen;
    std::atomic<int32_t> cancel{0};
    Status s = copyStream(dst, src, c.pipelined, [&](int64_t n) { seen.push_back(n); }, {&cancel, nullptr});
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(seen, c.chunks);
    EXPECT_TRUE(dst.out == src.data);
  }
}

TEST(CopyStream, ReadAndWriteErrorsEndTheStream) {
  for (bool pipelined : {false, true}) {
    SCOPED_TRACE(pipelined ? "pipelined" : "plain");
    std::atomic<int32_t> cancel{0};
    {
      MemReader src;
      src.data = pattern(20 * MiB);
      // The failure falls inside the tenth plain chunk and the second pipelined one, so a partly
      // filled chunk must still be written before the error is returned.
      src.failAt = 9 * MiB + 5;
      MemWriter dst;
      Status s = copyStream(dst, src, pipelined, nullptr, {&cancel, nullptr});
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message, "read src: Input/output error");
      EXPECT_EQ(dst.out, src.data.substr(0, 9 * MiB + 5)) << "what was read before the error is written";
    }
    {
      MemReader src;
      src.data = pattern(40 * MiB);
      MemWriter dst;
      dst.failAfter = 10 * MiB;
      Status s = copyStream(dst, src, pipelined, nullptr, {&cancel, nullptr});
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message, "write dst: No space left on device");
      // The pipelined writer returns only after its reader ended: nothing reads any more.
      int reads = src.reads;
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(src.reads, reads);
      EXPECT_LT(src.pos, 40 * MiB) << "the reader stops when the writer gives up";
    }
  }
}

TEST(CopyStream, PauseHoldsTheBytesAndCancelWhilePausedEnds) {
  for (bool pipelined : {false, true}) {
    SCOPED_TRACE(pipelined ? "pipelined" : "plain");
    MemReader src;
    // Both sizes make four chunks, 4 × 1 MiB plain and 4 × 8 MiB pipelined, so the stream is still
    // running when the first progress call pauses it.
    src.data = pattern(pipelined ? 32 * MiB : 4 * MiB);
    MemWriter dst;
    std::atomic<int32_t> cancel{0}, pause{0};
    auto run = std::async(std::launch::async, [&] {
      // Pausing from the first progress call holds the stream after one chunk.
      return copyStream(dst, src, pipelined, [&](int64_t) { pause = 1; }, {&cancel, &pause});
    });
    while (dst.size() == 0) std::this_thread::sleep_for(1ms);
    size_t held = dst.size();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(dst.size(), held) << "no bytes move while paused";
    // Cancel is raised while the stream sits paused; it must end within five seconds with an error
    // that isCancelled recognises.
    cancel = 1;
    ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
    Status s = run.get();
    ASSERT_FALSE(s);
    EXPECT_TRUE(isCancelled(s.error())) << s.error().message;
  }
}

// ctl carries the fixture's cancel flag and no pause flag. leftovers lists the names that begin
// with .oc-, the prefix of the temporaries.
class Primitives : public ::testing::Test {
 protected:
  std::string p(const std::string& rel) { return home.path(rel); }
  std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fsys::directory_iterator(dir))
      if (e.path().filename().string().rfind(".oc-", 0) == 0) out.push_back(e.path().filename());
    return out;
  }

  testing::TempHome home;
  std::atomic<int32_t> cancel{0};
  CopyCtl ctl{&cancel, nullptr};
};

TEST_F(Primitives, LocalCopyCarriesContentTimeAndKeepsReplacedPermissions) {
  home.writeFile("empty", "");
  testing::setFileMtime(p("empty"), 1500000000);
  int calls = 0;
  ASSERT_TRUE(copyLocalToLocal(p("empty"), p("empty.copy"), false, [&](int64_t) { ++calls; }, ctl));
  EXPECT_EQ(home.readFile(p("empty.copy")), "");
  // An empty file makes no progress calls, yet its modification time is still carried over.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(testing::fileMtime(p("empty.copy")), 1500000000);

  home.writeFile("src", pattern(3 * MiB + 7));
  testing::setFileMtime(p("src"), 1600000000);
  home.writeFile("old", "old content");
  ::chmod(p("old").c_str(), 0640);
  int64_t total = 0;
  ASSERT_TRUE(copyLocalToLocal(p("src"), p("old"), false, [&](int64_t n) { total += n; }, ctl));
  EXPECT_TRUE(home.readFile(p("old")) == pattern(3 * MiB + 7)) << "content differs";
  EXPECT_EQ(total, int64_t(3 * MiB + 7));
  EXPECT_EQ(testing::fileMtime(p("old")), 1600000000);
  struct stat st{};
  ::stat(p("old").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(leftovers(home.home()).empty());
}

TEST_F(Primitives, RefusalsLeaveEverythingAsItWas) {
  home.writeFile("a.txt", "keep me");
  ::link(p("a.txt").c_str(), p("hard.txt").c_str());
  home.writeFile("d/inside", "x");
  struct Case {
    std::string src, dst, error;
  };
  const Case cases[] = {
      {p("a.txt"), p("a.txt"), "copy.err.sameFile"},
      {p("a.txt"), p("hard.txt"), "copy.err.sameFile"},
      {p("a.txt"), p("d"), "Ziel ist ein Ordner: " + p("d")},
      {p("missing"), p("new.txt"), "open " + p("missing") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    // The second case uses a hard link, so the same-file check must compare the files themselves
    // and not their paths. The folder case is refused with the folder's name instead of copying
    // into it.
    Status s = copyLocalToLocal(c.src, c.dst, false, nullptr, ctl);
    ASSERT_FALSE(s) << c.dst;
    EXPECT_EQ(s.error().message, c.error);
  }
  EXPECT_EQ(home.readFile(p("a.txt")), "keep me");
  EXPECT_EQ(home.readFile(p("d/inside")), "x");
  EXPECT_FALSE(fsys::exists(p("new.txt")));
  EXPECT_TRUE(leftovers(home.home()).empty());
}

TEST_F(Primitives, CancelMidFileLeavesTheOldTargetAndNoTemporary) {
  for (bool pipelined : {false, true}) {
    SCOPED_TRACE(pipelined ? "pipelined" : "plain");
    home.writeFile("big", pattern(pipelined ? 20 * MiB : 3 * MiB));
    home.writeFile("target", "the good old file");
    cancel = 0;
    // The callback raises cancel after the first chunk, so the copy stops mid-file. cancel is
    // reset before each run because the fixture keeps the flag.
    Status s = copyLocalToLocal(p("big"), p("target"), pipelined, [&](int64_t) { cancel = 1; }, ctl);
    ASSERT_FALSE(s);
    EXPECT_TRUE(isCancelled(s.error()));
    EXPECT_EQ(home.readFile(p("target")), "the good old file");
    cancel = 0;
    s = copyLocalToLocal(p("big"), p("new"), pipelined, [&](int64_t) { cancel = 1; }, ctl);
    EXPECT_TRUE(!s && isCancelled(s.error()));
    EXPECT_FALSE(fsys::exists(p("new"))) << "a new target appears only complete";
    EXPECT_TRUE(leftovers(home.home()).empty());
  }
}

TEST_F(Primitives, WriteTestProvesTheFolderOrNamesIt) {
  // The local check creates the whole missing path before it proves that it can write there.
  ASSERT_TRUE(checkDstWritable(true, nullptr, p("new/deeper")));
  EXPECT_TRUE(fsys::is_directory(p("new/deeper")));
  EXPECT_TRUE(fsys::is_empty(p("new/deeper"))) << "the test file is gone again";

  home.writeFile("file", "x");
  Status s = checkDstWritable(true, nullptr, p("file/sub"));
  ASSERT_FALSE(s);
  // Failures come as no-write|<path>|<reason>: a path under a regular file cannot be created, and
  // a remote check without a connection gives the reason "no connection".
  EXPECT_EQ(s.error().message.rfind("no-write|" + p("file/sub") + "|", 0), 0u) << s.error().message;

  Status remote = checkDstWritable(false, nullptr, "/srv");
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error().message, "no-write|/srv|no connection");
}

}  // namespace
}  // namespace oc
