#include "compare/linediff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "support/temp_home.h"

namespace oc {
namespace {

using Lines = std::vector<std::string>;

Lines chars(const std::string& s) {
  Lines out;
  for (char c : s) out.emplace_back(1, c);
  return out;
}

// Lines "<prefix>0", "<prefix>1", ... (all distinct).
Lines numbered(const std::string& prefix, size_t count) {
  Lines out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// The block invariants, and that dropping the unmatched lines of `a` and adding
// those of `b` turns `a` into `b`. Returns the number of matched lines.
int64_t checkBlocks(const Lines& a, const Lines& b, const std::vector<matchBlock>& blocks) {
  int64_t ea = 0, eb = 0, matched = 0;
  Lines rebuilt;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto& blk = blocks[i];
    EXPECT_GE(blk.length, 1);
    EXPECT_GE(blk.aStart, ea);
    EXPECT_GE(blk.bStart, eb);
    if (i > 0) EXPECT_FALSE(blk.aStart == ea && blk.bStart == eb) << "blocks touch on both sides";
    for (int64_t y = eb; y < blk.bStart; ++y) rebuilt.push_back(b[y]);  // inserted
    for (int64_t j = 0; j < blk.length; ++j) {
      EXPECT_EQ(a[blk.aStart + j], b[blk.bStart + j]);
      rebuilt.push_back(a[blk.aStart + j]);
    }
    ea = blk.aStart + blk.length;
    eb = blk.bStart + blk.length;
    matched += blk.length;
  }
  EXPECT_LE(ea, static_cast<int64_t>(a.size()));
  for (size_t y = eb; y < b.size(); ++y) rebuilt.push_back(b[y]);
  EXPECT_EQ(rebuilt, b);
  return matched;
}

TEST(LineDiff, ExamplesGiveTheirBlocks) {
  struct Case {
    Lines a, b;
    std::vector<matchBlock> want;
  } cases[] = {
      {{}, {}, {}},
      {chars("abc"), chars("abc"), {{0, 0, 3}}},
      {chars("abc"), {}, {}},
      {{}, chars("abc"), {}},
      {chars("abc"), chars("axc"), {{0, 0, 1}, {2, 2, 1}}},
      // The tie rule: "a" counts as removed before "b" and inserted after it.
      {chars("ab"), chars("ba"), {{1, 0, 1}}},
      {chars("ABCABBA"), chars("CBABAC"), {{2, 0, 1}, {3, 2, 2}, {6, 4, 1}}},
      // Only byte-equal lines match.
      {{"x ", "Y", "z"}, {"x", "y", "z"}, {{2, 2, 1}}},
      // Head, middle and tail runs that meet are one block.
      {chars("aXbYc"), chars("abc"), {{0, 0, 1}, {2, 1, 1}, {4, 2, 1}}},
  };
  for (const auto& c : cases) {
    auto got = diffMatches(c.a, c.b);
    EXPECT_EQ(got, c.want);
    checkBlocks(c.a, c.b, got);
  }
}

TEST(LineDiff, RandomPairsGiveValidShortestBlocks) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 4000; ++round) {
    auto gen = [&] {
      Lines out(rng() % 14);
      for (auto& l : out) l = std::string(1, static_cast<char>('a' + rng() % 4));
      return out;
    };
    Lines a = gen(), b = gen();
    auto blocks = diffMatches(a, b);
    int64_t matched = checkBlocks(a, b, blocks);
    // A shortest script keeps a longest common subsequence.
    std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1));
    for (size_t i = a.size(); i-- > 0;)
      for (size_t j = b.size(); j-- > 0;)
        lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    ASSERT_EQ(matched, lcs[0][0]) << "round " << round;
    ASSERT_EQ(blocks, diffMatches(a, b));  // the same input, the same blocks
  }
}

// The number of lines `diff --minimal` reports as removed or added.
int64_t gnuDiffChanges(const testing::TempHome& home, const Lines& a, const Lines& b) {
  auto write = [&](const std::string& name, const Lines& lines) {
    std::ofstream f(home.path(name));
    for (const auto& l : lines) f << l << '\n';
  };
  write("a.txt", a);
  write("b.txt", b);
  std::string cmd = "diff --minimal '" + home.path("a.txt") + "' '" + home.path("b.txt") + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  int64_t count = 0;
  char buf[4096];
  while (::fgets(buf, sizeof buf, p))
    if (buf[0] == '<' || buf[0] == '>') ++count;
  ::pclose(p);
  return count;
}

TEST(LineDiff, ChangesAsManyLinesAsGnuDiff) {
  testing::TempHome home;
  std::mt19937 rng(777);
  for (int round = 0; round < 6; ++round) {
    // A file of repetitive lines (braces and blanks recur, as in source code),
    // then edited at random places.
    Lines a(800 + rng() % 400);
    const char* common[] = {"}", "", "  return 0;", "{"};
    for (auto& l : a) l = rng() % 3 ? "line " + std::to_string(rng() % 500) : common[rng() % 4];
    Lines b;
    for (const auto& l : a) {
      int r = rng() % 20;
      if (r == 0) continue;                                  // removed
      if (r == 1) b.push_back("new " + std::to_string(rng() % 50));  // inserted
      b.push_back(r == 2 ? std::string(common[rng() % 4]) : l);    // changed or kept
    }
    int64_t matched = checkBlocks(a, b, diffMatches(a, b));
    EXPECT_EQ(static_cast<int64_t>(a.size() + b.size()) - 2 * matched, gnuDiffChanges(home, a, b));
  }
}

TEST(LineDiff, MiddlePartIsSearchedUpToTheCap) {
  // 20000 + 20000 middle lines are searched; one more line is not, and then only
  // the common head and tail are matched.
  for (size_t extra : {0, 1}) {
    Lines common = numbered("c", 19998);
    Lines a{"head", "a0"}, b{"head", "b0"};
    a.insert(a.end(), common.begin(), common.end());
    b.insert(b.end(), common.begin(), common.end());
    a.push_back("a1");
    b.push_back("b1");
    if (extra) a.push_back("a2");
    a.push_back("tail");
    b.push_back("tail");
    auto blocks = diffMatches(a, b);
    if (extra == 0)
      EXPECT_EQ(blocks, (std::vector<matchBlock>{{0, 0, 1}, {2, 2, 19998}, {20001, 20001, 1}}));
    else
      EXPECT_EQ(blocks, (std::vector<matchBlock>{{0, 0, 1}, {20002, 20001, 1}}));
  }
}

TEST(LineDiff, SearchesThatOutgrowTheFrontierBudgetGiveTheCapAnswer) {
  // Nothing in common at the cap: the worst case must not exhaust memory.
  Lines a = numbered("a", 20000), b = numbered("b", 20000);
  EXPECT_TRUE(diffMatches(a, b).empty());
  // A few common lines far apart: the script is nearly 40000 edits long, whose
  // frontiers would pass the budget many times over.
  for (int i = 0; i < 5; ++i) a[i * 4000] = b[19999 - i * 4000] = "same" + std::to_string(i);
  EXPECT_TRUE(diffMatches(a, b).empty());

  // The budget is checked level by level: a search that fits returns its blocks,
  // the same search under a smaller budget returns none.
  std::vector<uint32_t> x, y;
  for (uint32_t i = 0; i < 300; ++i) x.push_back(i), y.push_back(i % 2 ? i : 1000 + i);
  auto full = myersBlocksIds(x, y, 0, 0);
  EXPECT_EQ(full.size(), 150u);
  EXPECT_TRUE(myersBlocksIds(x, y, 0, 0, 1000).empty());
}

}  // namespace
}  // namespace oc
