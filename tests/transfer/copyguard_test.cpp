#include "transfer/copyguard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_home.h"

namespace oc {
namespace {

std::string verdict(const Status& s) { return s ? "" : s.error().message; }

TEST(CopyGuard, CanonicalPaths) {
  testing::TempHome home;
  home.makeDir("d/real");
  ::symlink(home.path("d/real").c_str(), home.path("d/link").c_str());
  char* realHome = ::realpath(home.home().c_str(), nullptr);
  std::string h = realHome;
  std::free(realHome);
  struct {
    std::string in, out;
  } cases[] = {
      {home.path("d/./real//"), h + "/d/real"},
      {home.path("d/link/new/deeper"), h + "/d/real/new/deeper"},  // resolved up to the deepest existing part
      {home.path("d/real/x/../y"), h + "/d/real/y"},
      {"/nonexistent-top/a", "/nonexistent-top/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonPath(c.in), c.out) << c.in;
  // NFC: "é" written as e + combining acute gives the same key as the composed form.
  EXPECT_EQ(pathKey(home.path("d/caf\x65\xcc\x81")), pathKey(home.path("d/caf\xc3\xa9")));
  EXPECT_NE(pathKey(home.path("d/A")), pathKey(home.path("d/a")));  // case matters here
}

TEST(CopyGuard, Conflicts) {
  testing::TempHome home;
  home.makeDir("d/a/sub");
  home.makeDir("d/ab");
  home.writeFile("d/f", "x");
  home.makeDir("other");
  ::symlink(home.path("d/f").c_str(), home.path("other/f").c_str());
  ::symlink(home.path("d/a").c_str(), home.path("other/to-a").c_str());
  ::link(home.path("d/f").c_str(), home.path("d/hard").c_str());

  struct {
    const char* source;
    const char* target;
    std::string expected;
  } copies[] = {
      {"d/f", "d/f", kCopySameFile},               // a file into its own folder
      {"d/f", "other/f", kCopySameFile},           // onto a link to itself
      {"d/f", "d/hard", kCopySameFile},            // onto a second name of itself
      {"d/a", "d/a/a", kCopyIntoItself},           // a folder into itself
      {"d/a", "d/a/sub/a", kCopyIntoItself},       // into its own subfolder
      {"d/a", "other/to-a/a", kCopyIntoItself},    // into itself through a link
      {"d/a", "d/ab/a", ""},                       // a sibling sharing the prefix is not inside
      {"d/a", "other/a", ""},
      {"d/f", "d/ab/f", ""},
      {"d/missing", "d/a/missing", ""},            // an unreadable source is no conflict
  };
  for (const auto& c : copies)
    EXPECT_EQ(verdict(copyTargetConflict(home.path(c.source), home.path(c.target))), c.expected)
        << c.source << " -> " << c.target;

  struct {
    const char* a;
    const char* b;
    std::string expected;
  } roots[] = {
      {"d/a", "d/a/", kCopySameFile},     {"d/a", "other/to-a", kCopySameFile}, {"d/a", "d/a/sub", kCopyIntoItself},
      {"d/a/sub", "d/a", kCopyIntoItself}, {"d/a", "d/ab", ""},                 {"d/a", "d/new", ""},
  };
  for (const auto& c : roots)
    EXPECT_EQ(verdict(syncRootsConflict(home.path(c.a), home.path(c.b))), c.expected) << c.a << " ~ " << c.b;

  EXPECT_EQ(verdict(refuseSameFile(home.path("d/f"), home.path("other/f"))), kCopySameFile);
  EXPECT_EQ(verdict(refuseSameFile(home.path("d/f"), home.path("d/missing"))), "");
  EXPECT_EQ(verdict(refuseSameFile(home.path("d/missing"), home.path("d/missing"))), "");  // no text comparison
}

}  // namespace
}  // namespace oc
