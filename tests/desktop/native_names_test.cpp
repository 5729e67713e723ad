// Names that are not UTF-8 across the window's edges: drops, a second launch's
// arguments and the path a chooser returns all reach the backend byte for byte.
#include "desktop/native_names.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace oc {
namespace {

const std::string kLatin1 = "caf\xe9.md";  // "café.md" as Latin-1: not UTF-8

TEST(NativeNames, DroppedUriListKeepsEveryByte) {
  std::string list =
      "# dragged from a file manager\r\n"
      "file:///home/u/caf%E9.md\r\n"
      "file://localhost/home/u/a%20b%25c.txt\r\n"
      "file:/home/u/plain\r\n"
      "https://example.org/x\r\n"
      "file://otherhost/share/y\r\n"
      "file:///home/u/n%00ul\r\n"
      "file:///home/u/%C3%BCber";  // the last line without its line end
  EXPECT_EQ(localPathsFromUriList(list), (std::vector<std::string>{"/home/u/" + kLatin1, "/home/u/a b%c.txt",
                                                                    "/home/u/plain", "/home/u/\xc3\xbc" "ber"}));
}

TEST(NativeNames, SecondLaunchArgumentsRoundTrip) {
  std::vector<std::string> args{kLatin1, "--flag", "ordinary.md", "\xff\xfe"};
  std::string workDir = "/home/u/\xe9t\xe9";
  std::string line = encodeLaunchRequest(args, workDir);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  std::vector<std::string> gotArgs;
  std::string gotDir;
  ASSERT_TRUE(decodeLaunchRequest(std::string_view(line).substr(0, line.size() - 1), gotArgs, gotDir));
  EXPECT_EQ(gotArgs, args);
  EXPECT_EQ(gotDir, workDir);
  EXPECT_FALSE(decodeLaunchRequest("[1,2]", gotArgs, gotDir));
}

TEST(NativeNames, ChooserPathIsFoundOnDiskByTheNameQtShows) {
  testing::TempHome home;
  home.makeDir("d\xe9j\xe0");
  home.writeFile("d\xe9j\xe0/" + kLatin1, "x");
  home.writeFile("twin\xe9", "1");  // two names Qt shows alike: no guess
  home.writeFile("twin\xe8", "2");
  home.writeFile("ok-\xc3\xa9.md", "valid UTF-8");

  struct Case {
    std::string onDisk;
    std::string expected;
  } cases[] = {
      {home.path("d\xe9j\xe0/" + kLatin1), home.path("d\xe9j\xe0/" + kLatin1)},
      {home.path("ok-\xc3\xa9.md"), home.path("ok-\xc3\xa9.md")},
      {home.path("new-\xc3\xa9.md"), home.path("new-\xc3\xa9.md")},  // a name to save under
  };
  for (const auto& c : cases) {
    QString shown = QFile::decodeName(QByteArray::fromStdString(c.onDisk));
    EXPECT_EQ(pathFromQt(shown), c.expected) << c.onDisk;
  }
  QString twin = QFile::decodeName(QByteArray::fromStdString(home.path("twin\xe9")));
  EXPECT_NE(pathFromQt(twin), home.path("twin\xe9"));
  EXPECT_NE(pathFromQt(twin), home.path("twin\xe8"));
}

}  // namespace
}  // namespace oc
