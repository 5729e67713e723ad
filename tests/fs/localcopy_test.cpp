/*
 * Tests localCopy, which copies a file or folder into a target folder, and copyFile, which copies
 * one file onto a path. The refusals (into itself, onto itself, missing source) are checked to
 * leave the tree exactly as it was. Folder copies must turn links to files into regular files with
 * the target's content, keep links to folders as links, skip a named pipe and merge into an
 * existing copy. copyFile must refuse a pipe and a folder target without touching the target.
 */
#include "fs/localcopy.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "support/temp_home.h"
#include "transfer/copyguard.h"

namespace oc {
namespace {

TEST(LocalCopy, RefusesItselfAndCreatesNothing) {
  testing::TempHome home;
  home.makeDir("d/a/sub");
  home.writeFile("d/a/f", "x");
  home.writeFile("d/file", "keep");

  // The check must come before anything is created: "sub" stays empty.
  Status into = localCopy(home.path("d/a"), home.path("d/a/sub"));
  ASSERT_FALSE(into);
  EXPECT_EQ(into.error().message, kCopyIntoItself);
  EXPECT_EQ(testing::namesIn(home.path("d/a/sub")), std::set<std::string>{});
  EXPECT_EQ(localCopy(home.path("d/a"), home.path("d/a")).error().message, kCopyIntoItself);

  // Copying "d/file" into its own folder would target the same file, so it fails with
  // kCopySameFile and the content stays.
  Status same = localCopy(home.path("d/file"), home.path("d"));
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().message, kCopySameFile);
  EXPECT_EQ(home.readFile(home.path("d/file")), "keep");
  EXPECT_EQ(testing::namesIn(home.path("d")), (std::set<std::string>{"a", "file"}));  // no temporary left behind

  Status missing = localCopy(home.path("d/none"), home.path("d/a"));
  ASSERT_FALSE(missing);
  // Errors read "stat <path>: <system error text>".
  EXPECT_EQ(missing.error().message, "stat " + home.path("d/none") + ": No such file or directory");
}

TEST(LocalCopy, OverwritesAFileInAnotherFolder) {
  testing::TempHome home;
  home.writeFile("src/doc.txt", "new content");
  home.writeFile("dst/doc.txt", "old, longer content that must not survive");
  ::chmod(home.path("dst/doc.txt").c_str(), 0750);
  // Both "~" paths expand against the temporary home.
  ASSERT_TRUE(localCopy("~/src/doc.txt", "~/dst"));
  EXPECT_EQ(home.readFile(home.path("dst/doc.txt")), "new content");
  struct stat st{};
  ::stat(home.path("dst/doc.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0750u);  // a replaced file keeps its permissions
  // Only "doc.txt" is left, so no temporary file remains after the replacement.
  EXPECT_EQ(testing::namesIn(home.path("dst")), std::set<std::string>{"doc.txt"});
}

TEST(LocalCopy, FolderWithLinksAndSpecialFiles) {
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

  // Copying "tree" into "copy" creates "copy/tree".
  ASSERT_TRUE(localCopy(home.path("tree"), home.path("copy"))) ;
  EXPECT_EQ(testing::namesIn(home.path("copy/tree")),
            (std::set<std::string>{"dangling", "dir-link", "empty", "file-link", "sub"}));  // the pipe is left out
  EXPECT_EQ(home.readFile(home.path("copy/tree/sub/f")), "f");
  struct stat st{};
  ASSERT_EQ(::lstat(home.path("copy/tree/file-link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));  // a link to a file is copied as its content
  EXPECT_EQ(home.readFile(home.path("copy/tree/file-link")), "payload");
  char text[256] = {};
  ASSERT_GT(::readlink(home.path("copy/tree/dir-link").c_str(), text, sizeof text - 1), 0);
  EXPECT_STREQ(text, "../outside/big");  // a link to a folder stays a link, never walked

  // Copying again merges into the existing copy and replaces its files.
  home.writeFile("tree/sub/f", "f2");
  // The second copy into the same target merges into "copy/tree" instead of failing on the
  // existing folder.
  ASSERT_TRUE(localCopy(home.path("tree"), home.path("copy")));
  EXPECT_EQ(home.readFile(home.path("copy/tree/sub/f")), "f2");
}

TEST(CopyFile, RefusesSpecialFilesAndLeavesTheTargetOnFailure) {
  testing::TempHome home;
  ::mkfifo(home.path("pipe").c_str(), 0600);
  home.writeFile("target", "good");
  Status pipe = copyFile(home.path("pipe"), home.path("target"));  // must not wait for a writer
  ASSERT_FALSE(pipe);
  EXPECT_EQ(home.readFile(home.path("target")), "good");

  home.makeDir("folder");
  home.writeFile("src", "bytes");
  // The target is a folder, so the copy must fail; the names check shows no new entry was created.
  Status ontoFolder = copyFile(home.path("src"), home.path("folder"));
  ASSERT_FALSE(ontoFolder);
  EXPECT_EQ(testing::namesIn(home.home()), (std::set<std::string>{"folder", "pipe", "src", "target"}));
}

}  // namespace
}  // namespace oc
