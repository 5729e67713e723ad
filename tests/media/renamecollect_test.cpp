/*
 * Tests renameCollectLocal, which gathers the files under a selection of paths into Files and, in
 * Taken, each concerned folder's full entry list. The tests cover the file limit, which entries a
 * folder walk keeps or skips, and how a selection that no longer exists stops the collection with
 * an error.
 */
#include "media/renamecollect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_home.h"

namespace oc {
namespace {

// Keeps the order of Files, so comparisons also check the walk's order.
std::vector<std::string> names(const RenameCollectResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.Files) out.push_back(f.Name);
  return out;
}

TEST(RenameCollect, LimitIsCheckedOnEveryAddition) {
  testing::TempHome home;
  home.makeDir("big");
  for (int i = 0; i < 1000; ++i) home.writeFile("big/f" + std::to_string(i), "");
  home.writeFile("extra", "");

  // Exactly at the limit is allowed, and Taken holds the one walked folder.
  auto exact = renameCollectLocal({home.path("big")}, 1000);
  EXPECT_FALSE(exact.TooMany);
  EXPECT_EQ(exact.Files.size(), 1000u);
  EXPECT_EQ(exact.Taken.size(), 1u);

  // 1001 files go over the limit in either order, and the result is emptied rather than cut short;
  // TooMany is not reported as an Error.
  for (auto selection : {std::vector{home.path("big"), home.path("extra")}, std::vector{home.path("extra"), home.path("big")}}) {
    auto over = renameCollectLocal(selection, 1000);
    EXPECT_TRUE(over.TooMany);
    EXPECT_TRUE(over.Files.empty());
    EXPECT_TRUE(over.Taken.empty());
    EXPECT_EQ(over.Error, "");
  }
  // The same file reached twice counts once, so it does not pass the limit.
  EXPECT_FALSE(renameCollectLocal({home.path("big"), home.path("big/f7")}, 1000).TooMany);
  // A limit of 0 means no limit at all.
  EXPECT_EQ(renameCollectLocal({home.path("big"), home.path("extra")}, 0).Files.size(), 1001u);
}

TEST(RenameCollect, WhatAFolderWalkTakes) {
  testing::TempHome home;
  home.makeDir("d/sub");
  home.makeDir("d/.hidden");
  home.makeDir(".selected");
  home.writeFile("d/b.jpg", "");
  home.writeFile("d/a.jpg", "");
  home.writeFile("d/.dot.jpg", "");
  home.writeFile("d/sub/c.jpg", "");
  home.writeFile("d/.hidden/x.jpg", "");
  home.writeFile(".selected/y.jpg", "");
  home.writeFile("target", "");
  ASSERT_EQ(::symlink(home.path("target").c_str(), home.path("d/link.jpg").c_str()), 0);
  ASSERT_EQ(::symlink(home.path("target").c_str(), home.path("direct-link").c_str()), 0);
  ASSERT_EQ(::mkfifo(home.path("d/pipe").c_str(), 0600), 0);

  // Inside the walk, hidden entries, links and the pipe are skipped, but a hidden file, a link or
  // a hidden folder named in the selection is taken; d/a.jpg, reached twice, appears once.
  auto r = renameCollectLocal({home.path("d"), home.path("d/a.jpg"), home.path("d/.dot.jpg"), home.path("direct-link"),
                               home.path(".selected")},
                              1000);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(names(r), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", ".dot.jpg", "direct-link", "y.jpg"}));
  ASSERT_FALSE(r.Files.empty());
  EXPECT_EQ(r.Files[2].Path, home.path("d/sub/c.jpg"));
  EXPECT_EQ(r.Files[2].Dir, home.path("d/sub"));

  // Every entry of each folder concerned, hidden ones and the files themselves included.
  EXPECT_EQ(r.Taken[home.path("d")], (std::vector<std::string>{".dot.jpg", ".hidden", "a.jpg", "b.jpg", "link.jpg",
                                                               "pipe", "sub"}));
  EXPECT_EQ(r.Taken[home.path("d/sub")], (std::vector<std::string>{"c.jpg"}));
  // Checked last, because Taken[...] above would add a missing key.
  EXPECT_EQ(r.Taken.size(), 4u);
}

TEST(RenameCollect, AVanishedSelectionStopsWithTheError) {
  testing::TempHome home;
  home.writeFile("a", "");
  // Only one "a" is kept, and Taken is left empty although a file was already found.
  auto r = renameCollectLocal({home.path("a"), home.path("gone"), home.path("a")}, 1000);
  EXPECT_NE(r.Error.find(home.path("gone")), std::string::npos) << r.Error;
  EXPECT_EQ(names(r), std::vector<std::string>{"a"});
  EXPECT_TRUE(r.Taken.empty());
  EXPECT_FALSE(r.TooMany);
}

}  // namespace
}  // namespace oc
