#include "compare/linediff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "compare/linearsearch.h"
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

// The block invariants, and that the matched lines with the unmatched ones of
// either side rebuild that side. Returns the number of matched lines.
int64_t checkBlocks(const Lines& a, const Lines& b, const std::vector<matchBlock>& blocks) {
  int64_t ea = 0, eb = 0, matched = 0;
  Lines rebuiltA, rebuiltB;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto& blk = blocks[i];
    EXPECT_GE(blk.length, 1);
    EXPECT_GE(blk.aStart, ea);
    EXPECT_GE(blk.bStart, eb);
    EXPECT_LE(blk.aStart + blk.length, static_cast<int64_t>(a.size()));
    EXPECT_LE(blk.bStart + blk.length, static_cast<int64_t>(b.size()));
    if (::testing::Test::HasFailure()) return -1;
    if (i > 0) EXPECT_FALSE(blk.aStart == ea && blk.bStart == eb) << "blocks touch on both sides";
    for (int64_t x = ea; x < blk.aStart; ++x) rebuiltA.push_back(a[x]);  // removed
    for (int64_t y = eb; y < blk.bStart; ++y) rebuiltB.push_back(b[y]);  // inserted
    for (int64_t j = 0; j < blk.length; ++j) {
      EXPECT_EQ(a[blk.aStart + j], b[blk.bStart + j]);
      rebuiltA.push_back(a[blk.aStart + j]);
      rebuiltB.push_back(b[blk.bStart + j]);
    }
    ea = blk.aStart + blk.length;
    eb = blk.bStart + blk.length;
    matched += blk.length;
  }
  for (size_t x = ea; x < a.size(); ++x) rebuiltA.push_back(a[x]);
  for (size_t y = eb; y < b.size(); ++y) rebuiltB.push_back(b[y]);
  EXPECT_EQ(rebuiltA, a);
  EXPECT_EQ(rebuiltB, b);
  return matched;
}

// The length of a longest common subsequence: what a shortest script keeps.
int64_t lcsLength(const Lines& a, const Lines& b) {
  std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1));
  for (size_t i = a.size(); i-- > 0;)
    for (size_t j = b.size(); j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  return lcs[0][0];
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
    ASSERT_EQ(matched, lcsLength(a, b)) << "round " << round;
    ASSERT_EQ(blocks, diffMatches(a, b));  // the same input, the same blocks
  }
}

// The number of lines `diff --minimal` reports as removed or added.
int64_t gnuDiffChanges(const testing::TempHome& home, const Lines& a, const Lines& b) {
  auto write = [&](const std::string& name, const Lines& lines) {
    std::string text;
    for (const auto& l : lines) text += l + '\n';
    std::ofstream(home.path(name)) << text;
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

// Lines of code-like text where braces, blanks and a few statements recur, so
// that many lines have partners far away on the other side.
Lines sourceLike(size_t count, std::mt19937& rng) {
  const char* common[] = {"}", "", "  return 0;", "{", "  break;"};
  Lines out(count);
  for (auto& l : out) l = rng() % 4 ? "  call" + std::to_string(rng() % 5000) + "();" : common[rng() % 5];
  return out;
}

// The number of changed lines of the blocks (removed plus inserted).
int64_t changedLines(const Lines& a, const Lines& b, const std::vector<matchBlock>& blocks) {
  return static_cast<int64_t>(a.size() + b.size()) - 2 * checkBlocks(a, b, blocks);
}

TEST(LineDiff, TwoEditsFarApartStayShortestAtAnySize) {
  // Formerly a middle part past 40,000 lines was given up as one change. Each
  // edit turns or inserts a line into one that recurs elsewhere, so the search
  // has to walk the whole stretch between them.
  testing::TempHome home;
  std::mt19937 rng(4242);
  for (size_t apart : {30000, 60000, 300000}) {
    Lines a = sourceLike(apart + 2000, rng);
    a[1000] = "  call1();";
    Lines b = a;
    b[1000] = "}";                                                                // changed
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(1000 + apart), "  return 0;");  // inserted
    const int64_t ours = changedLines(a, b, diffMatches(a, b));
    EXPECT_EQ(ours, gnuDiffChanges(home, a, b)) << apart << " lines apart";
    EXPECT_LE(ours, 3) << apart << " lines apart";
  }
}

TEST(LineDiff, MiddlePartsPastTheFormerCapAreSearched) {
  // 20000 + 20000 middle lines get the saved-frontier search, one more line the
  // linear-space one; both match the common lines between the changes.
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
    const int64_t tail = static_cast<int64_t>(20001 + extra);
    EXPECT_EQ(diffMatches(a, b), (std::vector<matchBlock>{{0, 0, 1}, {2, 2, 19998}, {tail, 20001, 1}}));
  }
}

TEST(LineDiff, SearchesThatOutgrowTheFrontierBudgetRunInLinearSpace) {
  // Nothing in common at the cap: no search at all.
  Lines a = numbered("a", 20000), b = numbered("b", 20000);
  EXPECT_TRUE(diffMatches(a, b).empty());
  // A few common lines far apart and in reverse order: the script is nearly 40000
  // edits long, whose frontiers would pass the budget many times over. One of
  // them is matched.
  for (int i = 0; i < 5; ++i) a[i * 4000] = b[19999 - i * 4000] = "same" + std::to_string(i);
  EXPECT_EQ(checkBlocks(a, b, diffMatches(a, b)), 1);

  // The budget is checked level by level: a search past it gives the same blocks
  // in linear space (every match here is forced).
  std::vector<uint32_t> x, y;
  for (uint32_t i = 0; i < 300; ++i) x.push_back(i), y.push_back(i % 2 ? i : 1000 + i);
  auto full = myersBlocksIds(x, y, 0, 0);
  EXPECT_EQ(full.size(), 150u);
  EXPECT_EQ(myersBlocksIds(x, y, 5, 7, 1000), myersBlocksIds(x, y, 5, 7));
}

TEST(LineDiff, LinearSearchRebuildsBothSidesWithAShortestScript) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 4000; ++round) {
    // Few distinct lines make many equally short scripts and long detours.
    const uint32_t kinds = 1 + rng() % 5;
    auto gen = [&] {
      std::vector<uint32_t> ids(rng() % 24);
      for (auto& id : ids) id = rng() % kinds;
      return ids;
    };
    const std::vector<uint32_t> x = gen(), y = gen();
    Lines a, b;
    for (uint32_t id : x) a.emplace_back(1, static_cast<char>('a' + id));
    for (uint32_t id : y) b.emplace_back(1, static_cast<char>('a' + id));
    const int64_t shortest = lcsLength(a, b);
    ASSERT_EQ(checkBlocks(a, b, myersBlocksIds(x, y, 0, 0, 0)), shortest) << "round " << round;
    // Cut short after one or two levels, the result still rebuilds both sides.
    const int64_t cutShort = checkBlocks(a, b, linearBlocksIds(x, y, 0, 0, {.work = 0, .levels = 1 + round % 2}));
    ASSERT_FALSE(::testing::Test::HasFailure()) << "round " << round;
    ASSERT_LE(cutShort, shortest);
  }
}

}  // namespace
}  // namespace oc
