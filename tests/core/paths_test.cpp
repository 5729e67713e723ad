// The path and name helpers on ordinary and hostile input: "..", separators of
// both platforms, NUL, names at and past the 255-byte limit with multi-byte
// characters at the cut, trailing separators, the empty string.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "core/fileio.h"
#include "core/paths.h"
#include "core/text.h"

namespace oc {
namespace {

using namespace std::string_literals;

struct Mapping {
  std::string in, want;
};

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// True when `s` is whole UTF-8 sequences (the shape check only, enough for a cut).
bool endsOnSequence(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return false;
    i += len;
  }
  return true;
}

TEST(Paths, CleanPath) {
  const Mapping cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"/", "/"},
      {"//a//b/", "/a/b"},
      {"a/./b/.", "a/b"},
      {"/a/b/../c", "/a/c"},
      {"/..", "/"},            // nothing above the root
      {"/../../etc", "/etc"},
      {"..", ".."},            // a relative path keeps what it cannot resolve
      {"a/../..", ".."},
      {"../a/../../b", "../../b"},
      {"a\\..\\b", "a\\..\\b"},  // "\" is a name character here, not a separator
      {"a\\b/../c", "c"},
      {"a\0b/../c"s, "c"},
      {"/x/\0/.."s, "/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << "in: " << c.in;
}

TEST(Paths, LastPathElement) {
  const Mapping cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"/.", "/"},
      {".", "."},
      {"./", "."},
      {"a", "a"},
      {"/a/b", "b"},
      {"/a/b/", "b"},
      {"/a/b//", "b"},
      {"a/b/.", "b"},  // "." names the folder itself, never an element called "."
      {"a/b//./", "b"},
      {"..", ".."},
      {"a/..", ".."},
      {"a\\b", "a\\b"},
      {"dir/\0x"s, "\0x"s},
      {"/ä/ö", "ö"},
  };
  for (const auto& c : cases) EXPECT_EQ(lastPathElement(c.in), c.want) << "in: " << c.in;
}

TEST(Paths, TrimTrailing) {
  const Mapping cases[] = {
      {"", ""},
      {"/", "/"},
      {"//", "/"},
      {"/.", "/"},
      {"/./", "/"},
      {".", "."},
      {"./", "."},
      {"a/b/", "a/b"},
      {"a/b/.", "a/b"},
      {"a/b//./", "a/b"},
      {"a/b/./.", "a/b"},
      {"a/./b", "a/./b"},  // only the end is touched
      {"a/..", "a/.."},    // a trailing ".." names another entry: it stays
      {"a/b/..", "a/b/.."},
      {"a.", "a."},
      {"a/.b", "a/.b"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimTrailing(c.in), c.want) << "in: " << c.in;
}

TEST(Paths, IsPlainName) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"", false},
      {".", false},
      {"..", false},
      {"/", false},
      {"a/b", false},
      {"a\\b", false},
      {"..\\x", false},
      {"\\", false},
      {"a\0b"s, false},
      {"\0"s, false},
      {"...", true},
      {".hidden", true},
      {" ", true},
      {"ä😀", true},
      {"\xff\xfe", true},  // not UTF-8, still one element
      {repeat("a", 300), true},  // too long is the file system's answer, not a separator
  };
  for (const auto& c : cases) EXPECT_EQ(isPlainName(c.name), c.plain) << "name: " << c.name;
}

TEST(Text, CutUtf8) {
  const std::string e = "\xC3\xA9";            // é, 2 bytes
  const std::string euro = "\xE2\x82\xAC";     // €, 3 bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // 4 bytes
  const struct {
    std::string text;
    size_t max;
    std::string want;
  } cases[] = {
      {"", 0, ""},
      {"abc", 0, ""},
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"a" + e, 2, "a"},
      {"a" + e, 3, "a" + e},
      {euro, 1, ""},
      {euro, 2, ""},
      {"a" + smile, 2, "a"},
      {"a" + smile, 4, "a"},
      {"a" + smile, 5, "a" + smile},
      {smile + smile, 7, smile},
      {"a\0b"s, 2, "a\0"s},
      // Not UTF-8: a run of continuation bytes is cut as bytes, not dropped whole.
      {"\x80\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},
      {"ab\x80\x80\x80\x80\x80", 5, "ab\x80\x80\x80"},
      {"\xFF\xFE\xFD", 2, "\xFF\xFE"},
  };
  for (const auto& c : cases) EXPECT_EQ(cutUtf8(c.text, c.max), c.want) << "text: " << c.text << " max " << c.max;

  // Every cut of a mixed text is a whole-sequence prefix, at most 3 bytes short.
  const std::string mixed = repeat("a" + e + euro + smile, 40);
  for (size_t max = 0; max <= mixed.size(); ++max) {
    std::string cut = cutUtf8(mixed, max);
    ASSERT_LE(cut.size(), max);
    ASSERT_GE(cut.size() + 3, max);
    ASSERT_EQ(mixed.compare(0, cut.size(), cut), 0);
    ASSERT_TRUE(endsOnSequence(cut)) << "max " << max;
  }
}

TEST(Text, FoldCase) {
  const Mapping cases[] = {
      {"", ""},
      {"ABC", "abc"},
      {"Straße", "strasse"},
      {"ÄÖÜ", "äöü"},
      {"A\xCC\x88", "ä"},  // decomposed input folds to the composed form
      {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},
      {"..", ".."},
      {"A/B\\C", "a/b\\c"},
      {"A\0B"s, "a\0b"s},
      {"\xFF" "ABC", "\xFF" "ABC"},  // not UTF-8: the bytes stay as they are
      {"ABC\xC3", "ABC\xC3"},        // cut inside a sequence: as it is
  };
  for (const auto& c : cases) EXPECT_EQ(foldCase(c.in), c.want) << "in: " << c.in;
  EXPECT_EQ(foldCase(repeat("Ä", 200)), repeat("ä", 200));
}

TEST(Paths, TempSiblingNameIsOnePlainNameWithinTheLimit) {
  const std::string e = "\xC3\xA9", smile = "\xF0\x9F\x98\x80";
  const std::regex shape(R"(^\.(.*)\.oc-[0-9a-f]{16}$)");
  const std::string names[] = {
      "keep.txt",
      "",
      ".",
      "..",
      "a/b",
      "../../etc/passwd",
      "a\\b",
      "a\0b"s,
      "\xFF\xFE",
      repeat("a", 255),
      repeat("a", 233) + e,  // the cut falls inside é
      repeat(e, 200),        // 400 bytes, every cut point is in or after a sequence
      "x" + repeat(smile, 80),
  };
  for (const auto& name : names) {
    SCOPED_TRACE("name: " + name.substr(0, 40) + " (" + std::to_string(name.size()) + " bytes)");
    const std::string temp = tempSiblingName(name);
    EXPECT_LE(temp.size(), 255u);
    EXPECT_TRUE(isPlainName(temp));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(temp, m, shape));
    std::string stem = m[1];
    // The stem is the name's start, cut on a character boundary, separators made harmless.
    std::string safe = cutUtf8(name, stem.size());
    for (char& c : safe)
      if (c == '/' || c == '\\' || c == '\0') c = '_';
    EXPECT_EQ(stem, safe);
    if (name.size() > 234) EXPECT_GE(stem.size() + 3, 234u);
    else EXPECT_EQ(stem.size(), name.size());
  }
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(tempSiblingName("x"));
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace oc
