#include "compare/textload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compare/filediff.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using Lines = std::vector<std::string>;

// The bytes of a literal, zero bytes included.
template <size_t N>
std::string bytesOf(const char (&s)[N]) {
  return std::string(s, N - 1);
}

TEST(TextLoad, LinesAndLineBreakStyle) {
  testing::TempHome home;
  struct Case {
    std::string bytes;
    Lines lines;
    std::string eol;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}, "\r\n"},
      {"a\nb\r\n", {"a", "b"}, "\n"},  // one pair among two line feeds: a tie gives "\n"
      {"a\r\nb\r\nc\n", {"a", "b", "c"}, "\r\n"},
      {"a\rb", {"a", "b"}, "\n"},
      {"a\n\n", {"a", ""}, "\n"},  // only one final break is removed
      {"\n", {""}, "\n"},  // a lone line feed is one empty line
      {"\r\n", {""}, "\r\n"},
      {"", {}, "\n"},
      {"\xEF\xBB\xBFhead\nx", {"head", "x"}, "\n"},  // the byte-order mark is the encoding's, not the text's
      // Longer than the eight bytes the line breaks are looked for at a time.
      {"0123456\n\n89abcdefghijklmnop\nq\nrs\n\n", {"0123456", "", "89abcdefghijklmnop", "q", "rs", ""}, "\n"},
      {"0123456\r\n\r89abcdefghijklmnop\r\nq", {"0123456", "", "89abcdefghijklmnop", "q"}, "\r\n"},
      // Past the sixteen bytes a step, and more line feeds in a row than a step counts before it sums up.
      {"0123456789abcdef\n0123456789abcdefg\n" + std::string(2100, '\n') + "end",
       [] {
         Lines l = {"0123456789abcdef", "0123456789abcdefg"};
         l.resize(2 + 2100, "");
         l.push_back("end");
         return l;
       }(),
       "\n"},
  };
  for (const auto& c : cases) {
    home.writeFile("t.txt", c.bytes);
    auto got = readMergeLines(home.path("t.txt"));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->lines, c.lines) << c.bytes;
    EXPECT_EQ(got->eol, c.eol) << c.bytes;
  }
}

// A file whose lines need no escape in JSON text is marked so, and its rows are
// then copied into the answer unlooked: every byte that would need one must clear
// the mark, wherever it stands.
TEST(TextLoad, PlainTextIsMarked) {
  testing::TempHome home;
  const std::string pad(37, 'p');  // puts the byte past the first sixteen-byte steps
  struct Case {
    std::string bytes;
    bool plain;
  } cases[] = {
      {"a\nb c {}\n", true},
      {"a\r\nb\rc", true},
      {"", true},
      {pad + "~" + pad + "\n", true},
      {pad + "\"" + pad, false},
      {pad + "\\" + pad, false},
      {pad + "\t" + pad, false},
      {pad + "\x01", false},
      {pad + "\x7f" + pad, true},
      {pad + "\xc3\xa4" + pad, false},
      {"gr\xFC\xDF" + pad, false},  // legacy text arrives as UTF-8
      {"q\"", false},                // in the last bytes, past the steps
      {pad + pad + "\x1f", false},
  };
  for (const auto& c : cases) {
    home.writeFile("t.txt", c.bytes);
    auto got = loadTextLines(home.path("t.txt"));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->plain, c.plain) << ::testing::PrintToString(c.bytes);
  }
}

TEST(TextLoad, RefusesFoldersLargeAndBinaryFiles) {
  testing::TempHome home;
  home.makeDir("dir");
  home.writeFile("limit.txt", std::string(kTextSizeLimit, 'x'));
  home.writeFile("over.txt", std::string(kTextSizeLimit + 1, 'x'));
  home.writeFile("nul.txt", "abc" + std::string(1, '\0') + "def");
  home.writeFile("late-nul.txt", std::string(8000, 'a') + std::string(1, '\0'));
  home.writeFile("latin1.txt", "gr\xFC\xDF\n");
  home.writeFile("utf16-nul.txt", bytesOf("\xFF\xFE" "a\0\0\0"));
  home.writeFile("utf16-odd.txt", bytesOf("\xFF\xFE" "a\0b"));
  home.writeFile("utf16-lone.txt", bytesOf("\xFF\xFE" "\x00\xD8" "a\0"));  // a high surrogate alone
  home.writeFile("bom-latin1.txt", "\xEF\xBB\xBFgr\xFC\xDF\n");
  // A multi-byte character cut in two by the end of the 8000-byte window.
  home.writeFile("cut.txt", std::string(7999, 'a') + "\xC3\xA4 more");
  struct Case {
    const char* name;
    const char* error;  // "" when the file loads
  } cases[] = {
      {"dir", " ist ein Ordner"},
      {"limit.txt", ""},
      {"over.txt", " ist größer als 8 MB"},
      {"nul.txt", " sieht nach einer Binärdatei aus"},
      {"late-nul.txt", ""},  // beyond the window
      {"latin1.txt", ""},  // legacy text, not binary
      {"utf16-nul.txt", " sieht nach einer Binärdatei aus"},
      {"utf16-odd.txt", " sieht nach einer Binärdatei aus"},
      {"bom-latin1.txt", " sieht nach einer Binärdatei aus"},
      {"cut.txt", ""},
      {"missing.txt", "No such file or directory"},
  };
  auto lone = readMergeLines(home.path("utf16-lone.txt"));
  EXPECT_FALSE(lone);
  for (const auto& c : cases) {
    auto got = readMergeLines(home.path(c.name));
    EXPECT_EQ(fileIsText(home.path(c.name)), !*c.error) << c.name;
    if (!*c.error) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message;
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    EXPECT_NE(got.error().message.find(c.error), std::string::npos) << got.error().message;
    if (std::string(c.error).starts_with(" ist")) {
      EXPECT_EQ(got.error().message, home.path(c.name) + c.error);
    }
  }
  EXPECT_TRUE(fileIsText("  " + home.path("limit.txt") + "\n"));  // the path is trimmed
}

// Text in the encodings people have: loaded as UTF-8, compared, and saved back in
// the file's own encoding, byte for byte when nothing changed.
TEST(TextLoad, EncodingsAreDetectedAndKeptOnSave) {
  testing::TempHome home;
  const std::string umlaut = "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC";  // "grüß €" in UTF-8
  struct Case {
    const char* name;
    std::string bytes;
    std::string encoding;
    std::string eol;
  } cases[] = {
      {"plain.txt", umlaut + "\nzwei\n", "utf-8", "\n"},
      {"bom8.txt", "\xEF\xBB\xBF" + umlaut + "\r\nzwei\r\n", "utf-8-bom", "\r\n"},
      {"le.txt", bytesOf("\xFF\xFE" "g\0r\0\xFC\0\xDF\0 \0\xAC\x20\r\0\n\0z\0w\0e\0i\0\r\0\n\0"),
       "utf-16le", "\r\n"},
      {"be.txt", bytesOf("\xFE\xFF" "\0g\0r\0\xFC\0\xDF\0 \x20\xAC\0\n\0z\0w\0e\0i\0\n"), "utf-16be", "\n"},
      {"cp1252.txt", "gr\xFC\xDF \x80\nzwei\n", "windows-1252", "\n"},
  };
  for (const auto& c : cases) {
    home.writeFile(c.name, c.bytes);
    const std::string path = home.path(c.name);
    EXPECT_TRUE(fileIsText(path)) << c.name;
    auto doc = readTextForEdit(path);
    ASSERT_EQ(doc.Error, "") << c.name;
    EXPECT_EQ(doc.Text, umlaut + "\nzwei") << c.name;
    EXPECT_EQ(doc.Encoding, c.encoding) << c.name;
    EXPECT_EQ(doc.EOL, c.eol) << c.name;
    // Unchanged lines give the same bytes back; an edit is written in the same encoding.
    ASSERT_TRUE(saveDiffSide(path, {umlaut, "zwei"}, c.eol, true, 0)) << c.name;
    EXPECT_EQ(home.readFile(path), c.bytes) << c.name;
    ASSERT_TRUE(saveDiffSide(path, {umlaut, "drei"}, c.eol, true, 0)) << c.name;
    auto again = readTextForEdit(path);
    EXPECT_EQ(again.Text, umlaut + "\ndrei") << c.name;
    EXPECT_EQ(again.Encoding, c.encoding) << c.name;
  }
  // The diff compares the texts, not the bytes: the same words in two encodings are equal.
  auto d = fileDiff(home.path("cp1252.txt"), home.path("le.txt"));
  ASSERT_EQ(d.Error, "");
  EXPECT_EQ(d.Changes + d.LeftOnly + d.RightOnly, 0);
  EXPECT_EQ(d.LeftEncoding, "windows-1252");
  EXPECT_EQ(d.RightEncoding, "utf-16le");

  // A character the legacy encoding cannot hold fails the save and leaves the file alone.
  const std::string before = home.readFile(home.path("cp1252.txt"));
  auto arrow = saveDiffSide(home.path("cp1252.txt"), {"\xE2\x86\x92"}, "\n", true, 0);
  ASSERT_FALSE(arrow);
  EXPECT_NE(arrow.error().message.find("U+2192"), std::string::npos) << arrow.error().message;
  EXPECT_EQ(home.readFile(home.path("cp1252.txt")), before);
}

TEST(TextLoad, ReadTextForEditAndFileDiffCarryTheFileFacts) {
  testing::TempHome home;
  home.writeFile("l.txt", "a\r\nb\r\nc\r\nd\r\n");
  home.writeFile("r.txt", "a\nx\ny\nz\nd");
  auto doc = readTextForEdit(home.path("l.txt"));
  EXPECT_EQ(doc.Error, "");
  EXPECT_EQ(doc.Text, "a\nb\nc\nd");
  EXPECT_EQ(doc.EOL, "\r\n");
  EXPECT_TRUE(doc.FinalNL);
  struct stat st{};
  ::stat(home.path("l.txt").c_str(), &st);
  EXPECT_EQ(doc.Mod, st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000);

  auto d = fileDiff(home.path("l.txt"), home.path("r.txt"));
  ASSERT_EQ(d.Error, "");
  EXPECT_EQ(d.LeftEOL, "\r\n");
  EXPECT_EQ(d.RightEOL, "\n");
  EXPECT_TRUE(d.LeftFinalNL);
  EXPECT_FALSE(d.RightFinalNL);
  EXPECT_EQ(d.LeftMod, doc.Mod);
  std::vector<std::tuple<std::string, int64_t, int64_t, std::string, std::string>> rows;
  for (const auto& r : d.Rows) rows.emplace_back(r.Kind, r.LNum, r.RNum, r.Left, r.Right);
  EXPECT_EQ(rows, (decltype(rows){{"same", 1, 1, "a", "a"},
                                  {"change", 2, 2, "b", "x"},
                                  {"change", 3, 3, "c", "y"},
                                  {"right", 0, 4, "", "z"},
                                  {"same", 4, 5, "d", "d"}}));
  EXPECT_EQ(std::tie(d.Changes, d.LeftOnly, d.RightOnly), std::make_tuple(int64_t{2}, int64_t{0}, int64_t{1}));

  auto bad = fileDiff(home.path("l.txt"), home.path("missing"));
  EXPECT_NE(bad.Error, "");
  EXPECT_TRUE(bad.Rows.empty());
  auto none = diffRows(Lines{}, Lines{});
  EXPECT_TRUE(none.Rows.empty());
  EXPECT_EQ(none.Changes + none.LeftOnly + none.RightOnly, 0);
}

// The rows are written into the answer by a codec of their own; its text must be
// the one the record codec gives for the same rows, escapes and stray bytes included.
TEST(FileDiff, RowsEncodeAsTheirRecords) {
  const Lines left = {"same", "quote \" and \\ back", "tab\there", "ctl\x01", "bad \xff byte", "\xc3\xa4 umlaut", "",
                      "cr\rin", "gone"};
  const Lines right = {"same", "quote \" and \\ BACK", "new", "tab\there", "\xc3\xa4 umlaut", "", "cr\rin", "tail"};
  auto d = diffRows(left, right);
  const std::vector<DiffRow> records(d.Rows.begin(), d.Rows.end());
  ASSERT_EQ(records.size(), d.Rows.size());
  EXPECT_EQ(toJsonText(d.Rows), toJsonText(records));

  // Plain text: the size told in advance is the size written, so the answer's
  // buffer is reserved once.
  auto plain = diffRows(Lines{"a", "b", "c", "d"}, Lines{"a", "x", "c", "d", "e"});
  const std::string text = toJsonText(plain.Rows);
  EXPECT_EQ(jsonSizeHint(plain.Rows), text.size());
  EXPECT_EQ(text,
            R"([{"kind":"same","lNum":1,"rNum":1,"left":"a","right":"a"},)"
            R"({"kind":"change","lNum":2,"rNum":2,"left":"b","right":"x"},)"
            R"({"kind":"same","lNum":3,"rNum":3,"left":"c","right":"c"},)"
            R"({"kind":"same","lNum":4,"rNum":4,"left":"d","right":"d"},)"
            R"({"kind":"right","lNum":0,"rNum":5,"left":"","right":"e"}])");
  EXPECT_EQ(toJsonText(diffRows(Lines{}, Lines{}).Rows), "[]");
}

// Files whose lines need no escapes take the answer's quick way; its text must still
// be the records' (line numbers across 9/10, 99/100 and 999/1000, every kind of row,
// one side plain and the other not), and the size told in advance the size written.
TEST(FileDiff, PlainFileRowsEncodeAsTheirRecords) {
  testing::TempHome home;
  auto numbered = [](int from, int to, const std::string& tag) {
    std::string text;
    for (int i = from; i <= to; ++i) text += tag + std::to_string(i) + (i % 7 == 0 ? std::string(20, 'w') : "") + "\n";
    return text;
  };
  home.writeFile("l.txt", numbered(1, 1200, "line "));
  home.writeFile("r.txt", numbered(1, 5, "line ") + numbered(6, 9, "new ") + numbered(10, 95, "line ") +
                              numbered(101, 1100, "line ") + numbered(1, 150, "added ") + numbered(1101, 1200, "line "));
  home.writeFile("odd.txt", numbered(1, 50, "line ") + "quote \" here\n\xc3\xa4\n" + numbered(53, 1200, "line "));
  struct Case {
    const char *left, *right;
    bool exactHint;
  } cases[] = {{"l.txt", "r.txt", true}, {"r.txt", "l.txt", true}, {"l.txt", "odd.txt", false},
               {"odd.txt", "r.txt", false}};
  for (const auto& c : cases) {
    auto d = fileDiff(home.path(c.left), home.path(c.right));
    ASSERT_EQ(d.Error, "");
    const std::vector<DiffRow> records(d.Rows.begin(), d.Rows.end());
    const std::string text = toJsonText(d.Rows);
    EXPECT_EQ(text, toJsonText(records)) << c.left << " " << c.right;
    if (c.exactHint) EXPECT_EQ(jsonSizeHint(d.Rows), text.size()) << c.left << " " << c.right;
  }
}

TEST(SaveDiffSide, WritesWithStyleAndKeepsTheMode) {
  testing::TempHome home;
  struct Case {
    Lines lines;
    std::string eol;
    bool finalNL;
    std::string want;
  } cases[] = {
      {{"a", "b"}, "\r\n", true, "a\r\nb\r\n"},
      {{"a", "b"}, "\n", false, "a\nb"},
      {{"a"}, "\r", true, "a\n"},  // anything but CR LF writes LF
      {{}, "\n", true, ""},
  };
  home.writeFile("f.sh", "old");
  ::chmod(home.path("f.sh").c_str(), 0751);
  for (const auto& c : cases) {
    auto mod = saveDiffSide(home.path("f.sh"), c.lines, c.eol, c.finalNL, 0);
    ASSERT_TRUE(mod) << mod.error().message;
    EXPECT_EQ(home.readFile(home.path("f.sh")), c.want);
    EXPECT_EQ(*mod, fileTail(home.path("f.sh")).mod);
  }
  struct stat st{};
  ::stat(home.path("f.sh").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0751u);
  EXPECT_EQ(testing::namesIn(home.home()).count("f.sh.tmp-diff"), 0u);

  // A file under the name a save once used for itself is someone else's.
  home.writeFile("f.sh.tmp-diff", "not ours");
  ASSERT_TRUE(saveDiffSide(home.path("f.sh"), {"again"}, "\n", false, 0));
  EXPECT_EQ(home.readFile(home.path("f.sh.tmp-diff")), "not ours");
  EXPECT_EQ(testing::namesIn(home.home()), (std::set<std::string>{"f.sh", "f.sh.tmp-diff"}));
}

TEST(SaveDiffSide, StaleTimeIsRefusedAndLinksAreWrittenThrough) {
  testing::TempHome home;
  home.writeFile("f.txt", "one\n");
  int64_t mod = fileTail(home.path("f.txt")).mod;
  // Someone else writes the file after it was loaded.
  home.writeFile("f.txt", "theirs\n");
  struct timespec ts[2] = {{0, UTIME_OMIT}, {mod / 1000 + 5, 0}};
  ::utimensat(AT_FDCWD, home.path("f.txt").c_str(), ts, 0);
  auto stale = saveDiffSide(home.path("f.txt"), {"mine"}, "\n", true, mod);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message, kDiffChangedOnDisk);
  EXPECT_EQ(home.readFile(home.path("f.txt")), "theirs\n");

  ASSERT_EQ(::symlink(home.path("f.txt").c_str(), home.path("link.txt").c_str()), 0);
  int64_t now = fileTail(home.path("f.txt")).mod;
  auto saved = saveDiffSide("  " + home.path("link.txt") + " ", {"mine"}, "\n", true, now);
  ASSERT_TRUE(saved) << saved.error().message;
  struct stat st{};
  ASSERT_EQ(::lstat(home.path("link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(home.readFile(home.path("f.txt")), "mine\n");

  home.makeDir("d");
  auto dir = saveDiffSide(home.path("d"), {"x"}, "\n", true, 0);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message, home.path("d") + " ist ein Ordner");
}

TEST(ResolvePathForCompare, KeepsCaseAndResolvesLinks) {
  testing::TempHome home;
  home.writeFile("Data.txt", "1");
  home.writeFile("data.txt", "2");
  ::symlink(home.path("Data.txt").c_str(), home.path("alias.txt").c_str());
  EXPECT_NE(resolvePathForCompare(home.path("Data.txt")), resolvePathForCompare(home.path("data.txt")));
  EXPECT_EQ(resolvePathForCompare(home.path("Data.txt")), resolvePathForCompare(home.path("alias.txt")));
  EXPECT_EQ(resolvePathForCompare(home.path("x/../Data.txt")), resolvePathForCompare(home.path("Data.txt")));
}

}  // namespace
}  // namespace oc
