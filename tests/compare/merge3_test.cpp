#include "compare/merge3.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "support/temp_home.h"

namespace oc {
namespace {

using Lines = std::vector<std::string>;

Lines chars(const std::string& s) {
  Lines out;
  for (char c : s) out.emplace_back(1, c);
  return out;
}

// Segments as compact text: "base:ab", "mine:B", "conflict:b|B|x" (base|mine|theirs).
std::vector<std::string> shape(const MergeResult& r) {
  std::vector<std::string> out;
  auto join = [](const std::optional<Lines>& v) {
    std::string s;
    for (const auto& l : *v) s += l;
    return s;
  };
  for (const auto& s : r.Segments) {
    if (s.Kind == "stable") {
      EXPECT_FALSE(s.Base || s.Mine || s.Theirs);
      out.push_back(s.Origin + ":" + join(s.Lines));
    } else {
      EXPECT_FALSE(s.Lines);
      out.push_back("conflict:" + join(s.Base) + "|" + join(s.Mine) + "|" + join(s.Theirs));
    }
  }
  return out;
}

TEST(Merge3, SegmentsOfTheCases) {
  struct Case {
    const char *base, *mine, *theirs;
    std::vector<std::string> want;
    int64_t merged, conflicts;
  } cases[] = {
      {"abcde", "abcde", "abcde", {"base:abcde"}, 0, 0},
      {"", "", "", {}, 0, 0},
      {"abcde", "aBcde", "abcDe", {"base:a", "mine:B", "base:c", "theirs:D", "base:e"}, 2, 0},
      // Adjacent changes touch and conflict; one unchanged line between them merges.
      {"abcde", "aBcde", "abCde", {"base:a", "conflict:bc|Bc|bC", "base:de"}, 0, 1},
      {"abc", "aXc", "aXc", {"base:a", "both:X", "base:c"}, 1, 0},
      // Mine deletes a line theirs kept: the base runs around it join.
      {"abc", "ac", "abc", {"base:ac"}, 1, 0},
      // Different inserts at one place: a conflict with an empty base.
      {"ab", "aXb", "aYb", {"base:a", "conflict:|X|Y", "base:b"}, 0, 1},
      // The same insert on both sides.
      {"ab", "aXb", "aXb", {"base:a", "both:X", "base:b"}, 1, 0},
  };
  for (const auto& c : cases) {
    auto r = merge3Lines(chars(c.base), chars(c.mine), chars(c.theirs));
    EXPECT_EQ(shape(r), c.want) << c.base << " " << c.mine << " " << c.theirs;
    EXPECT_EQ(r.Merged, c.merged) << c.mine << " " << c.theirs;
    EXPECT_EQ(r.Conflicts, c.conflicts);
    EXPECT_EQ(r.Clean, c.conflicts == 0);
  }
}

TEST(Merge3, SeparateEditsOfALongFileMergeCleanly) {
  // 120,000 lines where braces and a few statements recur: two edits on one
  // side and one on the other, tens of thousands of lines apart, are three merged
  // regions and no conflict.
  std::mt19937 rng(99);
  const char* common[] = {"}", "", "  return 0;", "{"};
  Lines base(120000);
  for (auto& l : base) l = rng() % 4 ? "  step" + std::to_string(rng() % 3000) + "();" : common[rng() % 4];
  base[60000] = "  step1();";
  Lines mine = base, theirs = base, want = base;
  mine[20000] = want[20000] = "  mine();";
  mine.erase(mine.begin() + 100000);
  theirs[60000] = want[60000] = "}";
  theirs.insert(theirs.begin() + 60001, "  theirs();");
  want.insert(want.begin() + 60001, "  theirs();");
  want.erase(want.begin() + 100001);

  auto r = merge3Lines(base, mine, theirs);
  EXPECT_TRUE(r.Clean);
  EXPECT_EQ(r.Conflicts, 0);
  EXPECT_EQ(r.Merged, 3);
  Lines merged;
  for (const auto& s : r.Segments)
    if (s.Lines) merged.insert(merged.end(), s.Lines->begin(), s.Lines->end());
  EXPECT_EQ(merged, want);
}

TEST(Merge3, FilesPathsAndSuggestedTargets) {
  testing::TempHome home;
  home.writeFile("base.txt", "a\nb\nc\n");
  home.writeFile("mine.txt", "a\r\nB\r\nc\r\n");
  home.writeFile("theirs.txt", "a\nb\nC\n");
  auto r = merge3("  " + home.path("base.txt"), home.path("mine.txt"), home.path("theirs.txt") + "\t");
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.EOL, "\r\n");
  EXPECT_EQ(shape(r), (std::vector<std::string>{"base:a", "conflict:bc|Bc|bC"}));
  EXPECT_EQ(merge3(home.path("base.txt"), " ", home.path("theirs.txt")).Error, kMergeThreeFiles);
  auto missing = merge3(home.path("base.txt"), home.path("nope.txt"), home.path("theirs.txt"));
  EXPECT_NE(missing.Error.find("nope.txt"), std::string::npos);
  EXPECT_TRUE(missing.Segments.empty());

  home.writeFile("app.conf", "");
  home.writeFile("app-merged.conf", "");
  struct {
    std::string mine, want;
  } targets[] = {
      {home.path("app.conf"), home.path("app-merged-2.conf")},
      {home.path("README"), home.path("README-merged")},
      {home.path(".bashrc"), home.path("-merged.bashrc")},
      {" ", ""},
  };
  for (const auto& t : targets) EXPECT_EQ(merge3SuggestTarget(t.mine), t.want);
}

TEST(Merge3Save, WritesThroughASiblingAndRefusesSources) {
  testing::TempHome home;
  home.writeFile("base.txt", "b");
  home.writeFile("mine.sh", "m");
  home.writeFile("theirs.txt", "t");
  ::symlink(home.path("mine.sh").c_str(), home.path("alias.sh").c_str());
  ::link(home.path("theirs.txt").c_str(), home.path("hard.txt").c_str());
  auto save = [&](const std::string& target, const Lines& lines, const std::string& eol) {
    return merge3Save(target, lines, eol, home.path("base.txt"), home.path("mine.sh"), home.path("theirs.txt"));
  };
  for (const char* target : {"mine.sh", "alias.sh", "hard.txt", "x/../base.txt"}) {
    auto s = save(home.path(target), {"x"}, "\n");
    ASSERT_FALSE(s) << target;
    EXPECT_EQ(s.error().message, kMergeOverwriteSource);
  }
  EXPECT_EQ(home.readFile(home.path("mine.sh")), "m");
  EXPECT_EQ(save("  ", {"x"}, "\n").error().message, kMergeNoTarget);

  // A different file that differs from a source only in letter case is its own file here.
  ASSERT_TRUE(save(home.path("Mine.sh"), {"x"}, "\r\n"));
  EXPECT_EQ(home.readFile(home.path("Mine.sh")), "x\r\n");
  ASSERT_TRUE(save(home.path("new/deep/out.txt"), {"x", "y"}, "\r"));
  EXPECT_EQ(home.readFile(home.path("new/deep/out.txt")), "x\ny\n");

  // An existing executable target stays executable; a new one gets 0644 (less the umask).
  home.writeFile("run.sh", "old");
  ::chmod(home.path("run.sh").c_str(), 0750);
  ASSERT_TRUE(save(home.path("run.sh"), {"echo hi"}, "\n"));
  struct stat st{};
  ::stat(home.path("run.sh").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  ::stat(home.path("Mine.sh").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~[] { mode_t u = ::umask(0); ::umask(u); return u; }());
  EXPECT_EQ(testing::namesIn(home.home()).count("run.sh.tmp-merge"), 0u);

  // A target that is a link: the file it names gets the result, the link stays.
  home.writeFile("real/out.txt", "old");
  ASSERT_EQ(::symlink(home.path("real/out.txt").c_str(), home.path("out-link.txt").c_str()), 0);
  ASSERT_TRUE(save(home.path("out-link.txt"), {"merged"}, "\n"));
  ASSERT_EQ(::lstat(home.path("out-link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(home.readFile(home.path("real/out.txt")), "merged\n");
  EXPECT_EQ(testing::namesIn(home.path("real")).count("out.txt.tmp-merge"), 0u);
}

TEST(Merge3Save, FilesBesideTheTargetAreLeftAlone) {
  testing::TempHome home;
  home.writeFile("keep.txt", "old");
  ::chmod(home.path("keep.txt").c_str(), 0600);
  // Not ours, whatever their names look like.
  home.writeFile("keep.txt.tmp-merge", "someone's file");
  home.writeFile(".keep.txt.oc-0123456789abcdef", "another one");
  home.writeFile("real.txt", "linked");
  ::symlink(home.path("real.txt").c_str(), home.path("alias.txt").c_str());

  ASSERT_TRUE(merge3Save(home.path("keep.txt"), {"merged"}, "\n", "", "", ""));
  EXPECT_EQ(home.readFile(home.path("keep.txt")), "merged\n");
  EXPECT_EQ(home.readFile(home.path("keep.txt.tmp-merge")), "someone's file");
  EXPECT_EQ(home.readFile(home.path(".keep.txt.oc-0123456789abcdef")), "another one");
  struct stat st{};
  ::stat(home.path("keep.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link as the target: the file behind it gets the merge, the link stays.
  ASSERT_TRUE(merge3Save(home.path("alias.txt"), {"through"}, "\n", "", "", ""));
  EXPECT_EQ(home.readFile(home.path("real.txt")), "through\n");
  ASSERT_EQ(::lstat(home.path("alias.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(testing::namesIn(home.home()),
            (std::set<std::string>{"keep.txt", "keep.txt.tmp-merge", ".keep.txt.oc-0123456789abcdef", "real.txt",
                                   "alias.txt"}));
}

}  // namespace
}  // namespace oc
