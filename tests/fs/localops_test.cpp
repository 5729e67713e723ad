/*
 * Tests the local chmod, rename, delete and mkdir operations. Octal text is parsed strictly, and a
 * refused text changes nothing. Recursive chmod and delete never follow links, even when the path
 * ends in "/" or "/.". Rename never replaces an existing entry, and mkdir creates parents and
 * accepts an existing folder. Tests at the end go through registerAllBindings and Registry::call:
 * a NUL byte in any path is refused with the code "badArgument", and EntryDetails reports the full
 * four-digit mode and a link's target.
 */
#include "fs/localops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_home.h"

namespace oc {
namespace {

// Returns the permission, set-id and sticky bits (07777). It returns 0xFFFF when stat fails; no
// value masked with 07777 can equal that, so a vanished file fails every mode comparison.
uint32_t modeOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

// lstat is used so that a dangling link still counts as existing.
bool exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(LocalChmod, OctalTextIsParsedStrictly) {
  testing::TempHome home;
  home.writeFile("f", "x");
  // Any number of leading zeros is accepted: "00000000755" still means 0755.
  for (const char* text : {"755", "0755", "00000000755"}) {
    ::chmod(home.path("f").c_str(), 0600);
    ASSERT_TRUE(localChmod(home.path("f"), text, false)) << text;
    EXPECT_EQ(modeOf(home.path("f")), 0755u) << text;
  }
  // Each refusal quotes the text as given, with an embedded quote escaped, as in the last case.
  // The refused texts are a digit 8, signs, hex, an empty string, a leading space, a value over 32
  // bits and a quote.
  struct {
    std::string text, message;
  } refused[] = {
      {"8", "ungültiger Oktal-Wert \"8\""},
      {"-1", "ungültiger Oktal-Wert \"-1\""},
      {"0x1ff", "ungültiger Oktal-Wert \"0x1ff\""},
      {"", "ungültiger Oktal-Wert \"\""},
      {"+644", "ungültiger Oktal-Wert \"+644\""},
      {" 644", "ungültiger Oktal-Wert \" 644\""},
      {"40000000000", "ungültiger Oktal-Wert \"40000000000\""},  // 2^32: one bit too many
      {"6\"4", "ungültiger Oktal-Wert \"6\\\"4\""},
  };
  ::chmod(home.path("f").c_str(), 0640);
  for (const auto& c : refused) {
    Status s = localChmod(home.path("f"), c.text, false);
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error().message, c.message);
  }
  EXPECT_EQ(modeOf(home.path("f")), 0640u);  // a refused text changes nothing
  // 37777777777 in octal is 3·2^30 + (2^30 − 1) = 2^32 − 1, the largest value accepted.
  EXPECT_EQ(parseOctalMode("37777777777").value(), 0xFFFFFFFFu);
}

TEST(LocalChmod, RecursiveWalkSkipsLinks) {
  testing::TempHome home;
  home.makeDir("tree/sub");
  home.writeFile("tree/sub/f", "x");
  home.writeFile("outside/secret", "x");
  home.makeDir("outside/dir");
  ::chmod(home.path("outside/secret").c_str(), 0600);
  ::chmod(home.path("outside/dir").c_str(), 0700);
  ::symlink(home.path("outside/secret").c_str(), home.path("tree/link-to-file").c_str());
  ::symlink(home.path("outside/dir").c_str(), home.path("tree/sub/link-to-dir").c_str());

  // 751 reaches "tree", "tree/sub" and "tree/sub/f", but not the targets of the two links.
  ASSERT_TRUE(localChmod(home.path("tree"), "751", true));
  for (const char* p : {"tree", "tree/sub", "tree/sub/f"}) EXPECT_EQ(modeOf(home.path(p)), 0751u) << p;
  // Targets of links inside the tree keep their modes, and the walk does not enter them.
  EXPECT_EQ(modeOf(home.path("outside/secret")), 0600u);
  EXPECT_EQ(modeOf(home.path("outside/dir")), 0700u);

  // Not recursive: only the path itself.
  ASSERT_TRUE(localChmod(home.path("tree"), "700", false));
  EXPECT_EQ(modeOf(home.path("tree")), 0700u);
  EXPECT_EQ(modeOf(home.path("tree/sub")), 0751u);

  // A missing path fails at stat, with the path in the message.
  Status missing = localChmod(home.path("nope"), "644", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "stat " + home.path("nope") + ": No such file or directory");
}

// The hard link "hard" names the same file as "a". rename(2) would succeed between two names of
// one file without doing anything, but here it must be refused like the other targets.
TEST(LocalRename, NeverReplacesAnotherEntry) {
  testing::TempHome home;
  home.writeFile("a", "A");
  home.writeFile("b", "B");
  home.makeDir("d");
  home.writeFile("d/keep", "");
  ::link(home.path("a").c_str(), home.path("hard").c_str());

  for (const char* target : {"b", "d", "hard"}) {
    Status s = localRename(home.path("a"), home.path(target));
    ASSERT_FALSE(s) << target;
    EXPECT_EQ(s.error().message, "rename " + home.path("a") + " " + home.path(target) + ": Ziel existiert bereits");
  }
  EXPECT_EQ(home.readFile(home.path("a")), "A");
  EXPECT_EQ(home.readFile(home.path("b")), "B");
  EXPECT_TRUE(exists(home.path("d/keep")));

  // Renaming a path onto itself is a success.
  EXPECT_TRUE(localRename(home.path("a"), home.path("a")));  // onto itself: nothing to do
  EXPECT_TRUE(localRename(home.path("a"), home.path("d/moved")));
  EXPECT_EQ(home.readFile(home.path("d/moved")), "A");
  // Both "~" paths expand against the temporary home.
  EXPECT_TRUE(localRename("~/b", "~/c"));
  EXPECT_EQ(home.readFile(home.path("c")), "B");

  Status missing = localRename(home.path("gone"), home.path("x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "rename " + home.path("gone") + " " + home.path("x") + ": No such file or directory");
}

TEST(LocalDelete, RecursiveAndSingle) {
  testing::TempHome home;
  home.makeDir("tree/sub");
  home.writeFile("tree/sub/f", "x");
  home.writeFile("outside/keep", "x");
  ::symlink(home.path("outside").c_str(), home.path("tree/link").c_str());

  // Recursive removes the tree and the link in it, never what the link points to.
  ASSERT_TRUE(localDelete(home.path("tree"), true));
  EXPECT_FALSE(exists(home.path("tree")));
  EXPECT_TRUE(exists(home.path("outside/keep")));

  // A recursive delete of a missing path succeeds, but a single delete of it reports the error.
  EXPECT_TRUE(localDelete(home.path("tree"), true));  // missing: nothing left to do
  Status single = localDelete(home.path("tree"), false);
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().message, "remove " + home.path("tree") + ": No such file or directory");

  // A non-recursive delete of a folder that still has entries fails.
  Status full = localDelete(home.path("outside"), false);
  ASSERT_FALSE(full);
  EXPECT_NE(full.error().message.find("Directory not empty"), std::string::npos);
  EXPECT_TRUE(localDelete(home.path("outside/keep"), false));
  EXPECT_TRUE(localDelete(home.path("outside"), false));
  EXPECT_FALSE(exists(home.path("outside")));
}

TEST(LocalMkdir, ParentsAndExistingFolders) {
  testing::TempHome home;
  ASSERT_TRUE(localMkdir(home.path("a/b/c")));
  // umask can only be read by setting it, so it is set back at once; the new folder should have
  // 0755 with the umask bits cleared.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(modeOf(home.path("a/b/c")), 0755u & ~mask);
  // An existing folder, with or without "~", counts as success.
  EXPECT_TRUE(localMkdir(home.path("a/b")));
  EXPECT_TRUE(localMkdir("~/a/b/c"));
  home.writeFile("file", "");
  Status onFile = localMkdir(home.path("file"));
  ASSERT_FALSE(onFile);
  EXPECT_EQ(onFile.error().message, "mkdir " + home.path("file") + ": File exists");
  // A path below a file cannot be created.
  EXPECT_FALSE(localMkdir(home.path("file/below")));
}

}  // namespace
}  // namespace oc

namespace oc {
namespace {

// Each round starts from shared 01777, inner 02755 and tool 04755. With "775", shared loses its
// sticky bit (0775), inner keeps set-group-id (02775) and the file tool loses set-user-id (0775).
// With "1770", sticky is set as typed on shared, and inner becomes 03770. Only the five-digit
// "00775" clears inner's set-group-id.
TEST(LocalChmod, NumericModesApplyAsTypedFoldersKeepTheirIdBits) {
  // As chmod(1) applies a number: the mode is what the user gives, set-id and sticky
  // bits included; folders keep set-user-id and set-group-id unless five digits say
  // otherwise.
  testing::TempHome home;
  home.makeDir("shared/inner");
  home.writeFile("shared/tool", "x");
  struct Case {
    const char* text;
    unsigned shared, inner, tool;
  } cases[] = {
      {"775", 0775, 02775, 0775},      {"0775", 0775, 02775, 0775}, {"1770", 01770, 03770, 01770},
      {"00775", 0775, 0775, 0775},     {"644", 0644, 02644, 0644},  {"0", 0, 02000, 0},
  };
  for (const auto& c : cases) {
    ::chmod(home.path("shared").c_str(), 01777);
    ::chmod(home.path("shared/inner").c_str(), 02755);
    ::chmod(home.path("shared/tool").c_str(), 04755);
    ASSERT_TRUE(localChmod(home.path("shared"), c.text, true)) << c.text;
    struct stat st{};
    ::stat(home.path("shared").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, c.shared) << c.text;
    ::stat(home.path("shared/inner").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, c.inner) << c.text;
    ::stat(home.path("shared/tool").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, c.tool) << c.text;
  }
}

TEST(LocalTreeOps, ATrailingSlashNeverLeadsThroughALink) {
  // "link/" and "link/." name the link's target to the kernel; the operations trim
  // them first, so the folder behind the link is never emptied or changed.
  testing::TempHome home;
  home.writeFile("elsewhere/precious", "x");
  ::chmod(home.path("elsewhere/precious").c_str(), 0640);
  for (const char* form : {"link/", "link/.", "link//./", "link"}) {
    ::symlink(home.path("elsewhere").c_str(), home.path("link").c_str());
    ASSERT_TRUE(localChmod(home.path(form), "700", true)) << form;
    struct stat st{};
    ::stat(home.path("elsewhere/precious").c_str(), &st);
    // The target keeps 0640, so recursive chmod did not pass through the link.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << form;
    ASSERT_TRUE(localDelete(home.path(form), true)) << form;
    EXPECT_EQ(home.readFile(home.path("elsewhere/precious")), "x") << form;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home.path("link")))) << form << ": the link itself goes";
  }
}

}  // namespace
}  // namespace oc

#include "api/bindings.h"

namespace oc {
namespace {

TEST(BridgeTexts, ANulByteInAPathIsRefusedBeforeAnythingHappens) {
  // The C calls would see only the part before the NUL and act on another file.
  testing::TempHome home;
  home.writeFile("victimdir/precious", "x");
  home.writeFile("keep.txt", "keep");
  EventHub events;
  App app(events);
  Registry r;
  registerAllBindings(r, app);
  // Each case puts a NUL where truncation would name another path. The delete would hit
  // "victimdir" recursively, and the rename target would become "a". The mkdir path would become
  // empty, and the chmod would hit "victimdir".
  std::string nul(1, '\0');
  struct Case {
    const char* method;
    Json args;
  } cases[] = {
      {"LocalDelete", Json::array({home.path("victimdir") + nul + "/../keep.txt", true})},
      {"LocalRename", Json::array({home.path("keep.txt"), home.path("a") + nul + ".txt"})},
      {"LocalMkdir", Json::array({nul + home.path("new")})},
      {"LocalChmod", Json::array({home.path("victimdir") + nul, "700", true})},
  };
  for (const auto& c : cases) {
    CallOutcome out = r.call(c.method, c.args);
    EXPECT_FALSE(out.ok) << c.method;
    EXPECT_NE(out.text.find("NUL"), std::string::npos) << c.method << ": " << out.text;
    // The refusal carries the code "badArgument".
    EXPECT_EQ(out.code, "badArgument") << c.method;
  }
  EXPECT_EQ(home.readFile(home.path("victimdir/precious")), "x");
  EXPECT_EQ(home.readFile(home.path("keep.txt")), "keep");
  // Home still holds exactly the two entries it started with.
  EXPECT_EQ(testing::namesIn(home.home()), (std::set<std::string>{"keep.txt", "victimdir"}));
}

}  // namespace
}  // namespace oc

namespace oc {
namespace {

TEST(EntryDetails, TheWholeModeAndWhereALinkPoints) {
  testing::TempHome home;
  home.makeDir("shared");
  ::chmod(home.path("shared").c_str(), 01777);
  home.writeFile("tool", "x");
  ::chmod(home.path("tool").c_str(), 04755);
  ::symlink("tool", home.path("link").c_str());
  ::symlink("nowhere", home.path("dangling").c_str());
  EventHub events;
  App app(events);
  Registry r;
  registerAllBindings(r, app);
  // "shared/" with a trailing slash still reports the folder's 1777. A link reports its target's
  // mode, 4755, along with its own link flag and target text. A dangling link reports 0777.
  struct Case {
    const char* name;
    Json expected;
  } cases[] = {
      {"shared/", {{"modeOctal", "1777"}, {"isSymlink", false}, {"linkTarget", ""}}},
      {"tool", {{"modeOctal", "4755"}, {"isSymlink", false}, {"linkTarget", ""}}},
      {"link", {{"modeOctal", "4755"}, {"isSymlink", true}, {"linkTarget", "tool"}}},
      {"dangling", {{"modeOctal", "0777"}, {"isSymlink", true}, {"linkTarget", "nowhere"}}},
  };
  for (const auto& c : cases) {
    CallOutcome out = r.call("EntryDetails", Json::array({"", home.path(c.name), true}));
    ASSERT_TRUE(out.ok) << c.name << ": " << out.text;
    EXPECT_EQ(*parseJson(out.text), c.expected) << c.name;
  }
  // A missing path yields the code "notFound".
  EXPECT_EQ(r.call("EntryDetails", Json::array({"", home.path("missing"), true})).code, "notFound");
}

}  // namespace
}  // namespace oc
