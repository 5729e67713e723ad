/*
 * Tests session storage and import. It covers the form of new IDs, saving with kept order and
 * bookmarks, the file's layout and mode, and reading a broken file. It also covers
 * percent-decoding of imported names and importing sessions from an ini file. Each test uses a
 * fresh TempHome, so every file goes to an empty config folder. Bookmarks change only through
 * addBookmark and removeBookmark, and saving a session never overwrites them.
 */
#include "remote/sessions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "core/ids.h"
#include "remote/credentials.h"
#include "support/temp_home.h"

namespace oc {
namespace {

TEST(Ids, NewIdIsSAndSixteenHexDigits) {
  std::regex form("s[0-9a-f]{16}");
  auto a = newID(), b = newID();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::regex_match(*a, form)) << *a;
  // Two calls in a row give different IDs.
  EXPECT_NE(*a, *b);
}

TEST(Sessions, SaveKeepsOrderIdsAndStoredBookmarks) {
  testing::TempHome home;
  CredentialStore& store = systemCredentialStore();  // unused: no password is saved here
  Session s;
  s.Name = "web";
  s.Host = "example.org";
  auto saved = saveSession(store, s, "");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(std::regex_match(saved->ID, std::regex("s[0-9a-f]{16}")));

  Session second;
  second.Name = "db";
  ASSERT_TRUE(saveSession(store, second, ""));
  ASSERT_TRUE(addBookmark(saved->ID, "/srv"));
  // Adding a path already present leaves the list as it was, a single "/srv".
  EXPECT_EQ(*addBookmark(saved->ID, "/srv"), std::vector<std::string>{"/srv"});  // no duplicate

  Session edited = *saved;
  edited.Name = "web2";
  edited.Bookmarks = {"/other"};  // bookmarks change only through their own methods
  auto again = saveSession(store, edited, "");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Bookmarks, std::vector<std::string>{"/srv"});

  auto list = loadSessions();
  ASSERT_EQ(list.size(), 2u);
  // Editing keeps the session in its first place instead of appending it again.
  EXPECT_EQ(list[0].Name, "web2");
  EXPECT_EQ(list[1].Name, "db");
  // The file starts as a JSON array of objects indented by two spaces, with "id" as the first key.
  EXPECT_EQ(home.readFile(sessionsFile()).rfind("[\n  {\n    \"id\": \"", 0), 0u) << "indented JSON";
  struct stat st{};
  ::stat(sessionsFile().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(*removeBookmark(saved->ID, "/srv"), std::vector<std::string>{});
  // An ID that matches no saved session fails with this message.
  EXPECT_EQ(addBookmark("s0000000000000000", "/x").error().message, "Verbindung nicht gefunden");
  ASSERT_TRUE(deleteSession(store, saved->ID));
  EXPECT_EQ(loadSessions().size(), 1u);

  home.writeFile(".config/OrlithCommander/sessions.json", "{broken");
  // A file that isn't valid JSON loads as an empty list rather than an error.
  EXPECT_TRUE(loadSessions().empty());
}

TEST(Sessions, DecodeWinSCP) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"My%20Server", "My Server"}, {"a+b", "a+b"},     {"a%2Bb", "a+b"},
               {"%7Euser", "~user"},          {"bad%zz", "bad%zz"}, {"cut%4", "cut%4"}};
  // %XX escapes are decoded and "+" stays as is. A bad or cut-off escape such as "%zz" or "%4" is
  // left unchanged.
  for (const auto& c : cases) EXPECT_EQ(decodeWinSCP(c.in), c.out) << c.in;
}

TEST(Sessions, ImportWinSCPOnceAndSkipsFtp) {
  testing::TempHome home;
  home.writeFile("WinSCP.ini",
                 "[Configuration]\nHostName=not-a-session\n"
                 "[Sessions\\My%20Server]\r\nHostName=files.example.org\nUserName=a+b\nRemoteDirectory=/srv/w%C3%A4\n"
                 "[Sessions\\ftp]\nHostName=ftp.example.org\nFSProtocol=5\nUserName=x\n"
                 "[Sessions\\Custom]\nHostName=h2\nPortNumber=2222\nUserName=a%2Bb\n"
                 "[Sessions\\NoHost]\nUserName=nobody\n");
  // Only [Sessions\...] sections count. The ftp section and the one without HostName are skipped,
  // and CRLF endings are accepted, so 2 are imported.
  auto first = importWinSCPInto(home.path("WinSCP.ini"));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, 2);
  auto list = loadSessions();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "My Server");
  EXPECT_EQ(list[0].Port, 22);
  EXPECT_EQ(list[0].User, "a+b");
  // %C3%A4 is decoded byte by byte into the UTF-8 bytes C3 A4.
  EXPECT_EQ(list[0].RemotePath, "/srv/w\xc3\xa4");
  EXPECT_EQ(list[1].Port, 2222);
  EXPECT_EQ(list[1].User, "a+b");
  // A second import adds nothing, and a missing file is an error rather than zero.
  EXPECT_EQ(*importWinSCPInto(home.path("WinSCP.ini")), 0);
  EXPECT_FALSE(importWinSCPInto(home.path("missing.ini")));
}

}  // namespace
}  // namespace oc
