/*
 * Checks the sync filters. Table-driven cases show how compileExcludes turns exclusion patterns
 * into matchers and how excludedBy applies them to a relative path and its last name. Further
 * tests cover how patterns are normalised, how include lists decide which paths are kept and which
 * folders are entered, and how PreparedFilter::judge weighs exclusions, the size limit and the
 * trash folder.
 */
#include "sync/filters.h"

#include <gtest/gtest.h>

namespace oc {
namespace {

// "é" composed and decomposed.
const std::string kNfc = "caf\xC3\xA9";
const std::string kNfd = "cafe\xCC\x81";

// Gives the last path element: "a/b/x.tmp" gives "x.tmp", and a path without a slash comes back
// whole.
std::string nameOf(const std::string& rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

TEST(SyncFilters, ExclusionTable) {
  struct Case {
    std::string pattern, rel;
    bool excluded;
  };
  const Case cases[] = {
      // A name anywhere, also written with "**/" and "/**" around it.
      {"node_modules", "node_modules", true},
      {"node_modules", "a/b/node_modules", true},
      {"node_modules/**", "a/node_modules", true},
      {"**/node_modules/", "a/node_modules", true},
      {"node_modules", "node_modules2", false},
      // Anchored: the top level only.
      {"/node_modules", "node_modules", true},
      {"/node_modules", "a/node_modules", false},
      {"\\Music\\", "Music", true},
      {"./build", "x/build", true},
      // A path ending.
      {"build/bin", "a/build/bin", true},
      {"build/bin", "build/bin", true},
      {"build/bin", "bin", false},
      {"build/bin", "a/bin", false},
      {"build/bin", "build/bin2", false},
      // Wildcards stay inside one element and are case-sensitive.
      {"*.tmp", "x.tmp", true},
      {"*.tmp", "a/b/x.tmp", true},
      {"*.tmp", "x.TMP", false},
      {"A/*.txt", "a/A/x.txt", true},
      {"A/*.txt", "a/A/b/x.txt", false},
      {"/a*", "ab/c", false},
      {"/a/*", "a/b", true},
      {"?.md", "x.md", true},
      {"?.md", "xy.md", false},
      {"caf?", kNfc, true},  // "?" is one character, not one byte
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[^a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[-a]", "-", true},
      {"*a*b", "xxaxxbxxb", true},
      {"*a*b", "xxaxxbxxc", false},
      // Malformed patterns never match, not even their own text.
      {"[abc", "[abc", false},
      {"[abc", "a", false},
      {"[]", "[]", false},
      {"x[", "x[", false},
      {"[a/b]", "a", false},
      // Unicode forms meet.
      {kNfd, kNfc, true},
      {kNfc, "d/" + kNfd, true},
  };
  for (const auto& c : cases) {
    // Each pattern is compiled alone, so every case tests exactly one pattern.
    auto pats = compileExcludes({c.pattern});
    EXPECT_EQ(excludedBy(c.rel, nameOf(c.rel), pats), c.excluded) << c.pattern << " vs " << c.rel;
  }
}

TEST(SyncFilters, CompileNormalises) {
  auto pats = compileExcludes({"", "  ", "/", "./", "**/", "**//x/**/", " \\a\\b\\ ", "/**/c"});
  ASSERT_EQ(pats.size(), 3u);
  EXPECT_EQ(pats[0].pat, "x");
  EXPECT_FALSE(pats[0].anchored);
  EXPECT_EQ(pats[1].pat, "a/b");
  EXPECT_TRUE(pats[1].anchored);
  EXPECT_EQ(pats[1].segs, 2);
  EXPECT_EQ(pats[2].pat, "c");
  EXPECT_FALSE(pats[2].anchored);
  EXPECT_FALSE(compileExcludes({"[x"})[0].valid);
}

TEST(SyncFilters, IncludeList) {
  auto inc = normIncludes({" /Docs/Work/ ", "", "./Pictures", "\\Music\\Live"});
  ASSERT_EQ(inc, (std::vector<std::string>{"Docs/Work", "Pictures", "Music/Live"}));
  struct Case {
    std::string rel;
    bool keep, recurse;
  };
  // keep holds for an include and everything below it. recurse also holds for the folders on the
  // way to one. Matching goes by whole elements, so "Docs/Workshop" and "Musi" get neither.
  const Case cases[] = {
      {"Docs", false, true},           {"Docs/Work", true, true},   {"Docs/Work/a.txt", true, true},
      {"Docs/Other", false, false},    {"Docs/Workshop", false, false}, {"Music", false, true},
      {"Music/Live/x", true, true},    {"Musi", false, false},      {"Videos", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(includeKeep(c.rel, inc), c.keep) << c.rel;
    EXPECT_EQ(includeRecurse(c.rel, inc), c.recurse) << c.rel;
  }
  EXPECT_TRUE(includeKeep("anything", {}));
  // An include written in one form finds the folder stored in the other.
  EXPECT_TRUE(includeKeep(kNfd + "/x", normIncludes({kNfc})));
}

TEST(SyncFilters, VerdictOrderAndSizeLimit) {
  // The size limit is 1 << 20 = 1048576 here. A file of exactly that size is recorded, and one
  // byte more is not.
  PreparedFilter f({{"*.log"}, {}, 1 << 20});
  auto v = f.judge("a/b.bin", "b.bin", false, 1 << 20);
  EXPECT_TRUE(v.record);
  EXPECT_FALSE(f.judge("a/b.bin", "b.bin", false, (1 << 20) + 1).record);
  v = f.judge("big", "big", true, int64_t{5} << 30);  // folders are never left out for their size
  EXPECT_TRUE(v.record && v.enter);
  // ".OrlithTrash" is in no exclusion, yet it is neither recorded nor entered.
  v = f.judge("x/.OrlithTrash", ".OrlithTrash", true, 0);
  EXPECT_FALSE(v.record || v.enter);
  EXPECT_FALSE(f.judge("x.log", "x.log", false, 1).record);
  EXPECT_EQ(nfc("plain"), "plain");
  EXPECT_EQ(nfc(kNfd), kNfc);
}

}  // namespace
}  // namespace oc
