#include "fs/dirsize.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/bindings.h"
#include "fs/local_fs.h"
#include "support/temp_home.h"

namespace oc {
namespace {

struct Counts {
  int64_t size, files, dirs;
  bool partial;
  bool operator==(const Counts&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << c.size << "/" << c.files << "/" << c.dirs << (c.partial ? " partial" : "");
}
Counts counts(const DirSizeResult& r) { return {r.Size, r.Files, r.Dirs, r.Partial}; }

TEST(DirSize, CountsLocalTrees) {
  testing::TempHome home;
  home.makeDir("empty");
  home.writeFile("one/sub/a", std::string(10, 'a'));
  home.writeFile("one/sub/b", std::string(20, 'b'));
  home.writeFile("big/huge", std::string(5000, 'x'));
  home.makeDir("big/inner");
  home.writeFile("mixed/f", "123");
  ::symlink(home.path("big").c_str(), home.path("mixed/to-big").c_str());
  ::symlink(home.path("big/huge").c_str(), home.path("mixed/to-huge").c_str());
  ::mkfifo(home.path("mixed/pipe").c_str(), 0600);

  EventHub events;
  App app(events);
  Registry r;
  registerAllBindings(r, app);
  CallOutcome empty = r.call("DirSize", Json::array({"", home.path("empty"), true}));
  ASSERT_TRUE(empty.ok) << empty.text;
  EXPECT_EQ(empty.text, R"({"size":0,"files":0,"dirs":0,"partial":false})");

  struct {
    const char* folder;
    Counts expected;
  } cases[] = {
      {"one", {30, 2, 1, false}},
      {"big", {5000, 1, 1, false}},
      {"mixed", {3, 1, 0, false}},      // links (to a folder or a file) and the pipe count nothing
      {"missing", {0, 0, 0, false}},    // unreadable parts are left out, not an error
  };
  for (const auto& c : cases) {
    EXPECT_EQ(counts(dirSize(localFs(), "~/" + std::string(c.folder), true, {})), c.expected) << c.folder;
  }

  CallOutcome remote = r.call("DirSize", Json::array({"s0123456789abcdef", "/", false}));
  EXPECT_FALSE(remote.ok);
  EXPECT_EQ(remote.text, "nicht verbunden");
}

TEST(DirSize, FollowingLinksCountsTargetsButNeverLoops) {
  // What a server walk does: links count as what they point to.
  testing::TempHome home;
  home.writeFile("outside/f", "12345");
  home.makeDir("root/sub");
  ::symlink(home.path("outside").c_str(), home.path("root/other").c_str());
  ::symlink(home.path("root").c_str(), home.path("root/sub/loop").c_str());
  ::symlink("..", home.path("root/sub/up").c_str());
  LocalFs fs;
  // other (+ its file) and sub: two folders; the two links back into the branch are
  // neither entered nor counted.
  EXPECT_EQ(counts(dirSizeVia(fs, home.path("root"), true, {})), (Counts{5, 1, 2, false}));
  EXPECT_EQ(counts(dirSizeVia(fs, home.path("root"), false, {})), (Counts{0, 0, 1, false}));
}

// Raises the cancel flag while the walk lists its second folder.
class CancellingFs : public LocalFs {
 public:
  std::atomic<int32_t> flag{0};
  int lists = 0;
  Result<std::vector<FsEntry>> listNoFollow(const std::string& dir) override {
    if (++lists == 2) flag.store(1);
    return LocalFs::listNoFollow(dir);
  }
};

TEST(DirSize, CancelReturnsWhatWasCounted) {
  testing::TempHome home;
  home.writeFile("t/a/1", "1");
  home.writeFile("t/b/2", "22");
  CancellingFs fs;
  DirSizeResult r = dirSizeVia(fs, home.path("t"), false, JobControl{&fs.flag});
  // "a" was counted before its listing raised the flag; nothing after it was.
  EXPECT_EQ(counts(r), (Counts{0, 0, 1, true}));

  // A stop pressed while no walk runs is not kept for the next one.
  EventHub events;
  App app(events);
  Registry reg;
  registerAllBindings(reg, app);
  ASSERT_TRUE(reg.call("DirSizeCancel", Json::array()).ok);
  CallOutcome next = reg.call("DirSize", Json::array({"", home.path("t"), true}));
  EXPECT_EQ(next.text, R"({"size":3,"files":2,"dirs":2,"partial":false})");
}

}  // namespace
}  // namespace oc
