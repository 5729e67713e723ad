/*
 * Tests the private working-folder helpers. makePrivateDir creates a folder, or narrows an
 * existing one of ours, to mode 0700, and refuses links, plain files and folders owned by another
 * user. removeOwnedEntries deletes only entries the caller owns, never follows a link, and removes
 * the folder itself once nothing else is left. Running as root, the tests hand entries to kOther
 * with lchown so their ownership differs; one test forks and becomes kOther to run the clean-up as
 * that user. modeOf uses lstat and returns 0 for a missing path, which the tests use to check that
 * something is gone.
 */
#include "platform/workdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/update.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::namesIn;
using testing::TempHome;

// The tests run as root and play the other local user with this id.
constexpr uid_t kOther = 65534;

// lchown changes a link itself, not its target. A failing ASSERT here returns only from this
// helper, not from the calling test.
void giveAway(const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0) << path; }

mode_t modeOf(const std::string& path) {
  struct stat st{};
  // lstat reports a link as a link, so modes seen through a link never mask the link.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(WorkDir, PrivateFolderIsMadeClosedAndAnotherUsersOrALinkIsRefused) {
  TempHome home;
  auto made = makePrivateDir(home.path("cache/Orlith/selfupdate"));
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(modeOf(*made) & 07777, 0700u);
  // Missing parents are created with 0700 as well, not only the last folder.
  EXPECT_EQ(modeOf(home.path("cache/Orlith")) & 07777, 0700u) << "missing parents are private too";

  home.makeDir("open");
  ::chmod(home.path("open").c_str(), 0755);
  ASSERT_TRUE(makePrivateDir(home.path("open")));
  EXPECT_EQ(modeOf(home.path("open")) & 07777, 0700u) << "an open folder of ours is narrowed";

  home.makeDir("victim");
  ::chmod(home.path("victim").c_str(), 0755);
  ASSERT_EQ(::symlink(home.path("victim").c_str(), home.path("link").c_str()), 0);
  home.makeDir("theirs");
  giveAway(home.path("theirs"));
  home.writeFile("file", "x");
  for (const char* refused : {"link", "theirs", "file"}) {
    // A link, a folder owned by kOther and a plain file are each refused with ErrCode::Permission.
    auto r = makePrivateDir(home.path(refused));
    ASSERT_FALSE(r) << refused;
    EXPECT_EQ(r.error().code, ErrCode::Permission) << refused;
  }
  // The target keeps 0755, showing no chmod went through the link.
  EXPECT_EQ(modeOf(home.path("victim")) & 07777, 0755u) << "the link's target was changed";
}

TEST(WorkDir, CleanUpRemovesOnlyTheUsersOwnEntriesAndNeverFollowsALink) {
  TempHome home;
  home.writeFile("victim/keep.txt", "mine");
  std::string root = *makePrivateDir(home.path("work"));
  home.writeFile("work/run-1/oc-installer.exe", "x");
  home.writeFile("work/run-1/deep/er/file", "x");
  ASSERT_EQ(::mkfifo(home.path("work/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(home.path("victim").c_str(), home.path("work/to-folder").c_str()), 0);
  ASSERT_EQ(::symlink(home.path("victim/keep.txt").c_str(), home.path("work/run-1/to-file").c_str()), 0);
  home.writeFile("work/theirs.txt", "x");
  giveAway(home.path("work/theirs.txt"));
  home.writeFile("work/their-dir/inner.txt", "x");  // ours, but inside another user's folder
  giveAway(home.path("work/their-dir"));
  home.writeFile("work/run-2/planted", "x");
  giveAway(home.path("work/run-2/planted"));
  home.writeFile("work/run-2/ours", "x");

  // The clean-up removes run-1 with its nested tree, the fifo and both links. It keeps theirs.txt
  // and their-dir, which kOther owns, without entering their-dir. run-2 stays only because
  // kOther's planted file is inside it; its own file "ours" is removed.
  ASSERT_TRUE(removeOwnedEntries(root));
  EXPECT_EQ(namesIn(root), (std::set<std::string>{"theirs.txt", "their-dir", "run-2"}));
  EXPECT_EQ(namesIn(home.path("work/run-2")), (std::set<std::string>{"planted"}));
  EXPECT_EQ(home.readFile(home.path("work/their-dir/inner.txt")), "x");
  EXPECT_EQ(home.readFile(home.path("victim/keep.txt")), "mine");

  // Once only the user's own is left, the folder itself goes too; a missing one is fine.
  for (const char* other : {"work/theirs.txt", "work/their-dir/inner.txt", "work/their-dir", "work/run-2/planted"})
    ASSERT_EQ(::remove(home.path(other).c_str()), 0) << other;
  // With only our entries left, the second call removes root itself (modeOf gives 0). A third call
  // on the now missing folder still succeeds.
  ASSERT_TRUE(removeOwnedEntries(root));
  EXPECT_EQ(modeOf(root), 0u);
  EXPECT_TRUE(removeOwnedEntries(root));
}

TEST(WorkDir, CleanUpRefusesAFolderAnotherUserOwnsOrMayWrite) {
  TempHome home;
  home.writeFile("victim/keep.txt", "mine");
  ASSERT_EQ(::symlink(home.path("victim").c_str(), home.path("link").c_str()), 0);
  struct Case {
    const char* what;
    const char* dir;
    mode_t mode;
    bool theirs;
  } cases[] = {
      {"a shared sticky folder", "shared", 01777, false},
      {"writable by the group", "group", 0770, false},
      {"another user's private folder", "other", 0700, true},
  };
  // Owning the folder is not enough. A sticky 01777 folder or a group-writable 0770 one is refused
  // with Permission just like kOther's 0700 folder, and left.txt survives each case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    home.writeFile(std::string(c.dir) + "/left.txt", "x");
    ::chmod(home.path(c.dir).c_str(), c.mode);
    if (c.theirs) giveAway(home.path(c.dir));
    auto r = removeOwnedEntries(home.path(c.dir));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrCode::Permission);
    EXPECT_EQ(home.readFile(home.path(std::string(c.dir) + "/left.txt")), "x");
  }
  // Passing a link as the folder is refused, and nothing under the link's target is touched.
  auto viaLink = removeOwnedEntries(home.path("link"));
  ASSERT_FALSE(viaLink);
  EXPECT_EQ(home.readFile(home.path("victim/keep.txt")), "mine");
}

TEST(WorkDir, AnotherUserCleaningUpLeavesTheFilesItDoesNotOwn) {
  // The second user may delete anything in a folder of its own; the clean-up still
  // takes only what that user owns.
  TempHome home;
  // home is opened to 0755 so kOther can reach hers, which is then closed to 0700 and given to
  // kOther.
  home.makeDir("hers");
  ::chmod(home.path("").c_str(), 0755);
  ::chmod(home.path("hers").c_str(), 0700);
  home.writeFile("hers/planted-by-root", "keep");
  home.writeFile("hers/own/file", "x");
  giveAway(home.path("hers/own/file"));
  giveAway(home.path("hers/own"));
  giveAway(home.path("hers"));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is dropped before the user because, once not root, the process can no longer
    // change its group. Exit code 2 marks a failed drop and 1 a refused clean-up. _exit keeps the
    // child from running the parent's test teardown.
    if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(2);
    ::_exit(removeOwnedEntries(home.path("hers")) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Only root's file remains: kOther's own folder and file are gone even though kOther could have
  // deleted everything in hers.
  EXPECT_EQ(namesIn(home.path("hers")), (std::set<std::string>{"planted-by-root"}));
}

TEST(WorkDir, UpdateLeftoversAreTheUsersOwnOnly) {
  TempHome home;
  ::setenv("XDG_CACHE_HOME", home.path("cache").c_str(), 1);
  // The working folder is created where updateTempRoot points, under the cache folder set just
  // above.
  std::string root = *makePrivateDir(updateTempRoot());
  home.writeFile("cache/OrlithCommander/selfupdate/run-1/oc-new.exe", "x");
  home.writeFile("victim/keep.txt", "mine");
  ASSERT_EQ(::symlink(home.path("victim").c_str(), (root + "/run-2").c_str()), 0);
  // removeUpdateLeftovers takes the whole folder, including the run-2 link, without following the
  // link into its target.
  removeUpdateLeftovers();
  EXPECT_EQ(modeOf(root), 0u);
  EXPECT_EQ(home.readFile(home.path("victim/keep.txt")), "mine");
  ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace oc
