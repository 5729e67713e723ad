/*
 * Checks that localCopy puts a file or folder into a destination folder under its own name. The
 * tests cover refusals that leave the disk unchanged, a replaced file that keeps its permissions,
 * and folder copies that keep symlinks as links and report what they could not copy. They also
 * check the modes of new files and the handling of special files. Each test builds its files in a
 * TempHome and reads the result back through it.
 */
#include "transfer/localcopy.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "support/temp_home.h"
#include "transfer/copyguard.h"

namespace oc {
namespace {

// Copying a folder into its own subfolder, or onto itself, is refused before anything is made. A
// file copied into the folder it already lives in would replace itself, so it is refused as the
// same file.
TEST(LocalCopy, RefusesItselfAndCreatesNothing) {
  testing::TempHome home;
  home.makeDir("d/a/sub");
  home.writeFile("d/a/f", "x");
  home.writeFile("d/file", "keep");

  Status into = localCopy(home.path("d/a"), home.path("d/a/sub"));
  ASSERT_FALSE(into);
  EXPECT_EQ(into.error().message, kCopyIntoItself);
  // The empty set proves that no partial copy of d/a started inside d/a/sub.
  EXPECT_EQ(testing::namesIn(home.path("d/a/sub")), std::set<std::string>{});
  EXPECT_EQ(localCopy(home.path("d/a"), home.path("d/a")).error().message, kCopyIntoItself);

  Status same = localCopy(home.path("d/file"), home.path("d"));
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().message, kCopySameFile);
  EXPECT_EQ(home.readFile(home.path("d/file")), "keep");
  EXPECT_EQ(testing::namesIn(home.path("d")), (std::set<std::string>{"a", "file"}));  // no temporary left behind

  Status missing = localCopy(home.path("d/none"), home.path("d/a"));
  ASSERT_FALSE(missing);
  // The message is the failing call, the path and the system's text, so the missing source is
  // caught by its stat.
  EXPECT_EQ(missing.error().message, "stat " + home.path("d/none") + ": No such file or directory");
}

TEST(LocalCopy, OverwritesAFileInAnotherFolder) {
  testing::TempHome home;
  home.writeFile("src/doc.txt", "new content");
  home.writeFile("dst/doc.txt", "old, longer content that must not survive");
  ::chmod(home.path("dst/doc.txt").c_str(), 0750);
  // The tilde forms resolve against the test's home, the same folders that were written above
  // through home.path.
  ASSERT_TRUE(localCopy("~/src/doc.txt", "~/dst"));
  EXPECT_EQ(home.readFile(home.path("dst/doc.txt")), "new content");
  struct stat st{};
  ::stat(home.path("dst/doc.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0750u);  // a replaced file keeps its permissions
  EXPECT_EQ(testing::namesIn(home.path("dst")), std::set<std::string>{"doc.txt"});
}

TEST(LocalCopy, FolderKeepsLinksAsLinksAndCountsWhatItCannotCopy) {
  testing::TempHome home;
  home.writeFile("outside/data", "payload");
  home.makeDir("outside/big");
  home.writeFile("outside/big/x", "x");
  home.writeFile("tree/sub/f", "f");
  home.makeDir("tree/empty");
  ::symlink(home.path("outside/data").c_str(), home.path("tree/file-link").c_str());
  ::symlink("../outside/big", home.path("tree/dir-link").c_str());
  ::symlink("nowhere", home.path("tree/dangling").c_str());
  ::mkfifo(home.path("tree/pipe").c_str(), 0600);

  // Everything else arrives; the pipe is named in the error instead of vanishing.
  Status s = localCopy(home.path("tree"), home.path("copy"));
  // One entry that cannot be copied makes the whole call fail, yet the other entries are still
  // copied.
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "keine normale Datei: " + home.path("tree/pipe"));
  EXPECT_EQ(testing::namesIn(home.path("copy/tree")),
            (std::set<std::string>{"dangling", "dir-link", "empty", "file-link", "sub"}));
  EXPECT_EQ(home.readFile(home.path("copy/tree/sub/f")), "f");
  // Links stay links with their text, also a link to a private file: its content
  // never lands in a new, readable file.
  for (auto [name, text] : {std::pair{"file-link", home.path("outside/data")}, {"dir-link", std::string("../outside/big")},
                            {"dangling", std::string("nowhere")}}) {
    struct stat st{};
    ASSERT_EQ(::lstat(home.path("copy/tree/" + std::string(name)).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
    char got[512] = {};
    // got is zeroed and readlink gets one byte less than its size, so the link text always ends in
    // a zero and compares as a string.
    ASSERT_GT(::readlink(home.path("copy/tree/" + std::string(name)).c_str(), got, sizeof got - 1), 0);
    EXPECT_EQ(std::string(got), text) << name;
  }

  // Copying again merges into the existing copy and replaces its files and links.
  home.writeFile("tree/sub/f", "f2");
  ::unlink(home.path("tree/pipe").c_str());
  // With the pipe gone the same call succeeds, and the changed f shows that the existing copy was
  // overwritten, not skipped.
  ASSERT_TRUE(localCopy(home.path("tree"), home.path("copy")));
  EXPECT_EQ(home.readFile(home.path("copy/tree/sub/f")), "f2");
}

TEST(LocalCopy, NewFilesTakeTheSourcePermissionsWithoutSetIdBits) {
  testing::TempHome home;
  // A fixed umask makes the expected modes exact: shared 0666 masked by 022 gives 0644, and setuid
  // 04755 loses its 04000 bit to become 0755.
  mode_t old = ::umask(022);
  struct {
    const char* name;
    mode_t source, expected;
  } cases[] = {{"private", 0600, 0600}, {"script", 0755, 0755}, {"setuid", 04755, 0755}, {"shared", 0666, 0644}};
  for (const auto& c : cases) {
    home.writeFile(std::string("src/") + c.name, "x");
    ::chmod(home.path(std::string("src/") + c.name).c_str(), c.source);
  }
  home.makeDir("dst");
  ASSERT_TRUE(localCopy(home.path("src"), home.path("dst")));
  ::umask(old);
  for (const auto& c : cases) {
    struct stat st{};
    ASSERT_EQ(::stat(home.path(std::string("dst/src/") + c.name).c_str(), &st), 0) << c.name;
    // Masking with 07777 rather than 0777 keeps the set-id bits in the comparison, so a surviving
    // setuid bit fails the setuid case.
    EXPECT_EQ(st.st_mode & 07777, c.expected) << c.name;
  }
}

TEST(LocalCopy, RefusesSpecialFilesAndNeverPutsAFileInPlaceOfAFolder) {
  testing::TempHome home;
  ::mkfifo(home.path("pipe").c_str(), 0600);
  home.makeDir("dst");
  EXPECT_FALSE(localCopy(home.path("pipe"), home.path("dst")));  // must not wait for a writer
  EXPECT_EQ(testing::namesIn(home.path("dst")), std::set<std::string>{});

  home.makeDir("dst/src");
  home.writeFile("dst/src/keep", "x");
  home.writeFile("src", "bytes");
  // The file src would land at dst/src, which is a folder holding keep, so the copy must fail with
  // IsDir and leave keep untouched.
  Status ontoFolder = localCopy(home.path("src"), home.path("dst"));
  ASSERT_FALSE(ontoFolder);
  EXPECT_EQ(ontoFolder.error().code, ErrCode::IsDir);
  EXPECT_EQ(home.readFile(home.path("dst/src/keep")), "x");
}

}  // namespace
}  // namespace oc
