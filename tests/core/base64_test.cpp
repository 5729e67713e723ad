#include "core/base64.h"

#include <gtest/gtest.h>

namespace oc {
namespace {

TEST(Base64, RoundTripsEveryTailLength) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
    std::string bytes = all.substr(0, n);
    auto back = base64Decode(base64Encode(bytes));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, bytes) << n;
  }
  EXPECT_EQ(base64Encode("\xfb\xff"), "+/8=");
}

TEST(Base64, RejectsAnythingButPaddedStandardText) {
  struct Case {
    const char* text;
    size_t badByte;
  } cases[] = {
      {"aGk", 0},        // not a multiple of four
      {"aGk=aGk=", 3},   // padding in the middle
      {"a=k=", 1},       // padding before data
      {"aG=k", 2},       // one "=" where two are needed
      {"-_8=", 0},       // the URL alphabet
      {"aG k", 2},       // whitespace
      {"aGl=", 2},       // stray bits before the padding
  };
  for (const auto& c : cases) {
    auto r = base64Decode(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, "ungültige Base64-Daten an Byte " + std::to_string(c.badByte)) << c.text;
  }
}

}  // namespace
}  // namespace oc
