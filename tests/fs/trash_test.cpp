#include "fs/trash.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "support/temp_home.h"

namespace oc {
namespace {

// The home trash of a test lives in its throwaway home, whatever the machine sets.
struct DataHomeInside {
  std::string old;
  bool had;
  explicit DataHomeInside(const std::string& dir) : had(std::getenv("XDG_DATA_HOME") != nullptr) {
    if (had) old = std::getenv("XDG_DATA_HOME");
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  }
  ~DataHomeInside() {
    if (had) ::setenv("XDG_DATA_HOME", old.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
};

bool exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string realHome(const testing::TempHome& home) {
  char* r = ::realpath(home.home().c_str(), nullptr);
  std::string out = r;
  std::free(r);
  return out;
}

TEST(LocalTrash, MovesIntoTheHomeTrashWithItsInfo) {
  testing::TempHome home;
  DataHomeInside data(home.path("data"));
  home.writeFile("docs/my file%.txt", "content");
  std::string trash = home.path("data/Trash");

  TrashResult r = localTrash("~/docs/my file%.txt");
  ASSERT_EQ(r.Status, "");
  EXPECT_FALSE(exists(home.path("docs/my file%.txt")));
  EXPECT_EQ(r.Path, trash + "/files/my file%.txt");
  EXPECT_EQ(home.readFile(r.Path), "content");

  std::string info = home.readFile(trash + "/info/my file%.txt.trashinfo");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(info, m,
                               std::regex("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
      << info;
  EXPECT_EQ(m[1].str(), realHome(home) + "/docs/my%20file%25.txt");

  // The same name again gets a second name; both stay restorable.
  home.writeFile("docs/my file%.txt", "second");
  TrashResult again = localTrash(home.path("docs/my file%.txt"));
  ASSERT_EQ(again.Status, "");
  EXPECT_EQ(again.Path, trash + "/files/my file%.txt.2");
  EXPECT_EQ(home.readFile(again.Path), "second");
  EXPECT_EQ(testing::namesIn(trash + "/info"), (std::set<std::string>{"my file%.txt.trashinfo", "my file%.txt.2.trashinfo"}));

  // A link goes to the trash itself; its target stays.
  home.makeDir("target");
  ::symlink(home.path("target").c_str(), home.path("docs/link").c_str());
  TrashResult link = localTrash(home.path("docs/link"));
  ASSERT_EQ(link.Status, "");
  EXPECT_TRUE(exists(home.path("target")));
  struct stat st{};
  ASSERT_EQ(::lstat(link.Path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(LocalTrash, FailureNeverDeletes) {
  testing::TempHome home;
  DataHomeInside data(home.path("data"));

  TrashResult missing = localTrash(home.path("nope"));
  EXPECT_EQ(missing.Status, "lstat " + home.path("nope") + ": No such file or directory");
  EXPECT_EQ(missing.Path, "");

  // The folder that holds the trash cannot move into it: the move fails after the
  // .trashinfo was written, which is taken back; the folder stays as it was.
  home.writeFile("data/keep", "x");
  TrashResult holder = localTrash(home.path("data"));
  EXPECT_NE(holder.Status, "");
  EXPECT_EQ(holder.Path, "");
  EXPECT_EQ(home.readFile(home.path("data/keep")), "x");
  EXPECT_EQ(testing::namesIn(home.path("data/Trash/info")), std::set<std::string>{});

  // A broken trash (files/ is not a folder) refuses instead of deleting.
  home.writeFile("item", "x");
  ::rmdir(home.path("data/Trash/files").c_str());
  home.writeFile("data/Trash/files", "not a folder");
  TrashResult broken = localTrash(home.path("item"));
  EXPECT_NE(broken.Status, "");
  EXPECT_EQ(home.readFile(home.path("item")), "x");
  EXPECT_EQ(testing::namesIn(home.path("data/Trash/info")), std::set<std::string>{});
}

TEST(LocalTrash, TrashOfAnotherMount) {
  testing::TempHome home;
  std::string uid = std::to_string(::getuid());
  struct {
    const char* setup;  // what the mount's top holds before
    std::string expected;
  } cases[] = {
      {"none", ".Trash-" + uid},
      {"sticky", ".Trash/" + uid},
      {"plain", ".Trash-" + uid},    // without the sticky bit a shared .Trash is not trusted
      {"link", ".Trash-" + uid},     // nor when it is a link
  };
  for (const auto& c : cases) {
    std::string top = home.path(std::string("mnt-") + c.setup);
    home.makeDir(std::string("mnt-") + c.setup);
    home.makeDir("elsewhere");
    ::chmod(home.path("elsewhere").c_str(), 01777);
    if (std::string(c.setup) == "sticky") {
      ::mkdir((top + "/.Trash").c_str(), 01777);
      ::chmod((top + "/.Trash").c_str(), 01777);
    } else if (std::string(c.setup) == "plain") {
      ::mkdir((top + "/.Trash").c_str(), 0777);
    } else if (std::string(c.setup) == "link") {
      ::symlink(home.path("elsewhere").c_str(), (top + "/.Trash").c_str());
    }
    auto trash = mountTrashDir(top, ::getuid());
    ASSERT_TRUE(trash) << c.setup << ": " << trash.error().message;
    EXPECT_EQ(*trash, top + "/" + c.expected) << c.setup;
    struct stat st{};
    ASSERT_EQ(::lstat(trash->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.setup;
    EXPECT_EQ(testing::namesIn(*trash), (std::set<std::string>{"files", "info"})) << c.setup;
  }
  EXPECT_EQ(testing::namesIn(home.path("elsewhere")), std::set<std::string>{});
}

TEST(LocalTrash, InfoPathEscaping) {
  EXPECT_EQ(trashInfoEscape("/home/u/a b/ä%#?.txt"), "/home/u/a%20b/%C3%A4%25%23%3F.txt");
  EXPECT_EQ(trashInfoEscape("rel/Z_-.~9"), "rel/Z_-.~9");
  EXPECT_EQ(trashInfoEscape("caf\xe9\n"), "caf%E9%0A");
}

}  // namespace
}  // namespace oc
