#include "core/json.h"

#include <gtest/gtest.h>

namespace oc {
namespace {

TEST(Json, NonUtf8BytesRoundTripThroughEscapes) {
  // A file name in Latin-1 ("caf\xe9") and one with a stray continuation byte.
  for (std::string name : {std::string("caf\xe9.txt"), std::string("a\x80z"), std::string("\xff\xfe")}) {
    std::string wire = dumpJson(Json(name));
    EXPECT_EQ(wire.find('\xe9'), std::string::npos) << "raw byte leaked into the JSON text";
    auto back = parseJson(wire);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->get<std::string>(), name);
  }
  EXPECT_EQ(dumpJson(Json(std::string("caf\xe9"))), "\"caf\\udce9\"");
}

TEST(Json, ValidUnicodeAndEscapes) {
  struct Case {
    std::string wire;
    std::string text;
  } cases[] = {
      {R"("\u00e9")", "\xc3\xa9"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},  // surrogate pair
      {R"("a\"b\\c\/d\n")", "a\"b\\c/d\n"},
      {R"("\udc41")", "\xef\xbf\xbd"},  // a lone surrogate that is no byte escape
  };
  for (const auto& c : cases) {
    auto v = parseJson(c.wire);
    ASSERT_TRUE(v) << c.wire;
    EXPECT_EQ(v->get<std::string>(), c.text) << c.wire;
  }
  EXPECT_EQ(dumpJson(Json("\xc3\xa9\x01")), "\"\xc3\xa9\\u0001\"");
}

// Texts are scanned eight bytes at a time for the bytes that need escapes: every
// byte value at every place of a word, and a second one behind it, must stop the
// scan exactly at the first.
TEST(Json, PlainScanStopsAtTheFirstByteThatNeedsAnEscape) {
  auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; };
  for (int c = 0; c < 256; ++c) {
    for (size_t at = 0; at < 17; ++at) {
      std::string text(19, 'a');
      text[at] = static_cast<char>(c);
      const size_t want = plain(static_cast<unsigned char>(c)) ? text.size() : at;
      EXPECT_EQ(jsonPlainPrefix(text), want) << "byte " << c << " at " << at;
      text[at + 1] = '#';  // one above '"': a borrow from below must not stop the scan early
      text[at + 2] = '\x01';
      EXPECT_EQ(jsonPlainPrefix(text), std::min(want, at + 2)) << "byte " << c << " at " << at;
    }
  }
  EXPECT_EQ(jsonPlainPrefix(""), 0u);
}

TEST(Json, EscapesAcrossWordBoundaries) {
  struct Case {
    std::string text;
    std::string wire;
  } cases[] = {
      {"0123456789\"abcdefgh\\ijklmnop\tq", R"("0123456789\"abcdefgh\\ijklmnop\tq")"},
      {"abcdefg\xc3\xa4hijklmn\xe2\x82\xacopq", "\"abcdefg\xc3\xa4hijklmn\xe2\x82\xacopq\""},  // valid UTF-8 stays
      {"abcdefg\xc3", R"("abcdefg\udcc3")"},                                    // a sequence cut off by the end
      {"ab\x7f\x1f\x80" "cdefghijklm\xff", "\"ab\x7f\\u001f\\udc80cdefghijklm\\udcff\""},  // DEL is plain
      {"\r\n\b\f", R"("\r\n\b\f")"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    appendJsonString(out, c.text);
    EXPECT_EQ(out, "x" + c.wire) << c.wire;
    auto back = parseJson(c.wire);
    ASSERT_TRUE(back) << c.wire;
    EXPECT_EQ(back->get<std::string>(), c.text);
  }
}

TEST(Json, RejectsMalformedText) {
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "tru", "\"abc", "1 2", "[\"\\x\"]", "\"a\x01\""})
    EXPECT_FALSE(parseJson(bad)) << bad;
  std::string deep(2000, '[');
  EXPECT_FALSE(parseJson(deep));
}

TEST(Json, NumbersKeepTheirKind) {
  auto v = parseJson(R"([1, -2, 3.5, 1e3, 18446744073709551615])");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)[0].is_number_integer());
  EXPECT_EQ((*v)[1].get<int64_t>(), -2);
  EXPECT_DOUBLE_EQ((*v)[2].get<double>(), 3.5);
  EXPECT_TRUE((*v)[3].is_number_float());
  EXPECT_TRUE((*v)[4].is_number_unsigned());
}

TEST(Json, IndentedFormMatchesTheSettingsFiles) {
  Json v = Json::array({"a", "b"});
  EXPECT_EQ(dumpJson(v, 2), "[\n  \"a\",\n  \"b\"\n]");
  EXPECT_EQ(dumpJson(Json::array(), 2), "[]");
  Json o = Json::object();
  o["L:/x"] = "tiles";
  EXPECT_EQ(dumpJson(o, 2), "{\n  \"L:/x\": \"tiles\"\n}");
}

}  // namespace
}  // namespace oc
