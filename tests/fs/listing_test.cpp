/*
 * Tests the local folder listing, its first-screen variant, mode and time formatting, home
 * expansion, folder resolution and network-path detection. Each test builds a scratch tree under
 * testing::TempHome, calls the function directly and compares rows or results. Two tests go
 * through registerAllBindings and Registry::call instead, to check the JSON and error text the
 * page receives. Tests that change TZ save it first, telling an unset variable apart from an empty
 * one, and restore it with tzset afterwards, so later tests see the zone they started with.
 */
#include "fs/listing.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "api/bindings.h"
#include "core/paths.h"
#include "fs/mounts.h"
#include "support/temp_home.h"

namespace oc {
namespace {

// Keeps the rows' names in listing order, so the whole order can be compared against one expected
// vector.
std::vector<std::string> names(const std::vector<FileEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Name);
  return out;
}

// Returns the first row with this name and throws when there is none, so a missing row fails the
// test instead of being read through an invalid reference.
const FileEntry& row(const std::vector<FileEntry>& rows, const std::string& name) {
  for (const auto& r : rows)
    if (r.Name == name) return r;
  throw std::runtime_error("no row " + name);
}

// The expected vector shows the hidden metadata folder ".orlith-commander" left out while
// ".profile" stays, with Hidden set. The order is by bytes: "Z" (0x5A) comes before "a" (0x61),
// and ".profile" ('.' is 0x2E) comes before "B", then "b".
TEST(LocalList, OrderHiddenAndTheMetadataFolder) {
  testing::TempHome home;
  home.makeDir("d/a");
  home.makeDir("d/.orlith-commander");
  home.writeFile("d/b", "1");
  home.writeFile("d/B", "22");
  home.writeFile("d/.profile", "");
  home.makeDir("d/Z");
  auto rows = localList(home.path("d"));
  ASSERT_TRUE(rows) << rows.error().message;
  // "." and ".." never appear; folders first; then bytes, upper case before lower case.
  EXPECT_EQ(names(*rows), (std::vector<std::string>{"Z", "a", ".profile", "B", "b"}));
  EXPECT_TRUE(row(*rows, ".profile").Hidden);
  EXPECT_FALSE(row(*rows, "B").Hidden);
  // A size of 2 is the byte count of the content "22".
  EXPECT_EQ(row(*rows, "B").Size, 2);
  EXPECT_EQ(row(*rows, "B").Path, home.path("d/B"));
  EXPECT_TRUE(row(*rows, "a").IsDir);
}

TEST(LocalList, LinksModesAndTimes) {
  testing::TempHome home;
  home.makeDir("d/folder");
  home.writeFile("d/ro", "x");
  ::chmod(home.path("d/ro").c_str(), 0444);
  ::symlink("folder", home.path("d/to-folder").c_str());
  ::symlink("nowhere", home.path("d/dangling").c_str());
  // 2024-03-05 07:09:30 UTC
  struct timespec times[2] = {{1709622570, 0}, {1709622570, 0}};
  ::utimensat(AT_FDCWD, home.path("d/ro").c_str(), times, 0);
  // ModTime is formatted in local time, and the expected "07:09" holds only in UTC. TZ is
  // therefore set just around the call and restored immediately, before any assertion can return
  // early.
  const char* oldTz = std::getenv("TZ");
  std::string savedTz = oldTz ? oldTz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  auto rows = localList(home.path("d"));
  if (oldTz) ::setenv("TZ", savedTz.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
  ASSERT_TRUE(rows);

  const FileEntry& link = row(*rows, "to-folder");
  EXPECT_TRUE(link.IsSymlink);
  EXPECT_TRUE(link.IsDir);
  EXPECT_EQ(link.Size, 6);  // the link's own size: the length of "folder"
  const FileEntry& dangling = row(*rows, "dangling");
  EXPECT_TRUE(dangling.IsSymlink);
  EXPECT_FALSE(dangling.IsDir);
  const FileEntry& ro = row(*rows, "ro");
  // Mode is three rwx triplets; ModeOctal is always four digits with a leading zero.
  EXPECT_EQ(ro.Mode, "r--r--r--");
  EXPECT_EQ(ro.ModeOctal, "0444");
  EXPECT_EQ(ro.ModTime, "2024-03-05 07:09");
  // A link to a folder sorts with the folders, after "folder". A dangling link sorts as a file,
  // and "dangling" comes before "ro".
  EXPECT_EQ(names(*rows), (std::vector<std::string>{"folder", "to-folder", "dangling", "ro"}));
}

// The per-day shortcut must give the C library's text to the minute, also on the days
// a zone changes its offset (whole and half hours, southern summers), before 1970,
// in zones that count leap seconds, and for stamps far outside any calendar.
TEST(LocalList, TimesMatchTheCLibraryInEveryZone) {
  const char* oldTz = std::getenv("TZ");
  std::string savedTz = oldTz ? oldTz : "";
  // The stamps include zero, one second before the epoch, both sides of a day boundary before
  // 1970, and 2^40, -(2^40)-1 and 2^50, which lie far outside any calendar. The loops below add
  // stamps seven seconds past each quarter hour across four eight-day windows.
  std::vector<int64_t> stamps = {0, -1, -86400, -86401, 951782400 /* 2000-02-29 */, 4102444799, -2208988800,
                                 int64_t(1) << 40, -(int64_t(1) << 40) - 1, int64_t(1) << 50};
  // Every quarter hour through the spring and autumn changes of 2024 (both hemispheres).
  for (int64_t from : {int64_t(1711238400), int64_t(1727654400), int64_t(1711843200), int64_t(1712448000)})
    for (int64_t t = from; t < from + 8 * 86400; t += 900) stamps.push_back(t + 7);
  // The zones cover whole-hour and half-hour offsets, a zone with a half-hour daylight shift, a
  // southern hemisphere zone, a "right/" zone that counts leap seconds, and a POSIX TZ string. In
  // that string the offset sign is inverted, so -5:30 means 5:30 east of UTC.
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe",
                           "America/Sao_Paulo", "right/Europe/Berlin", "<+0530>-5:30"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    // A new formatter is built after each tzset, so every zone is compared from a fresh start;
    // formatModTime is the reference.
    ModTimeFormatter times;
    for (int64_t t : stamps) EXPECT_EQ(times.format(t), formatModTime(t)) << zone << " " << t;
  }
  if (oldTz) ::setenv("TZ", savedTz.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

// A folder large enough to be read on two threads keeps the order, the folder and
// link flags of every row, and leaves out the metadata folder, wherever rows fall.
TEST(LocalList, LargeFoldersKeepOrderAndFlags) {
  // 6000 entries, which the test comment says is enough to make the listing split its reading
  // across two threads.
  testing::TempHome home;
  home.makeDir("d/.orlith-commander");
  std::vector<std::string> expectDirs, expectFiles;
  for (int i = 0; i < 6000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "n%05d", i);
    std::string path = home.path(std::string("d/") + name);
    // Multiples of 97 become folders, and other multiples of 89 become links. Index 0 is a folder
    // and 89 is a link. The first multiple of both, 8633, is beyond 6000, so no index matches both
    // tests.
    if (i % 97 == 0) {
      home.makeDir(std::string("d/") + name);
      expectDirs.push_back(name);
    } else if (i % 89 == 0) {
      ::symlink(".orlith-commander", path.c_str());  // a link to a folder counts as one
      expectDirs.push_back(name);
    } else {
      ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
      expectFiles.push_back(name);
    }
  }
  auto rows = localList(home.path("d"));
  ASSERT_TRUE(rows) << rows.error().message;
  std::vector<std::string> expected = expectDirs;
  expected.insert(expected.end(), expectFiles.begin(), expectFiles.end());
  // Zero padding to five digits makes byte order equal index order, so the expected list is the
  // folders and links by index, then the files by index.
  EXPECT_EQ(names(*rows), expected);
  for (const auto& r : *rows) {
    ASSERT_EQ(r.Path, home.path("d/" + r.Name));
    int i = std::atoi(r.Name.c_str() + 1);
    // Exactly the link rows must have IsSymlink set; folders made with makeDir must not.
    EXPECT_EQ(r.IsSymlink, i % 97 != 0 && i % 89 == 0) << r.Name;
    // 16 characters is the "2024-03-05 07:09" shape checked in the earlier test.
    EXPECT_EQ(r.ModTime.size(), 16u) << r.Name;
  }
}

// The first screen must be exactly the rows a pane shows first: folders first, then
// by the lower-cased name, names equal but for case in the listing's order.
TEST(LocalListHead, IsThePanesFirstScreenOfTheWholeListing) {
  testing::TempHome home;
  home.makeDir("d/.orlith-commander");
  home.makeDir("d/.hiddendir");
  home.writeFile("d/.hidden", "");
  home.writeFile("d/_under", "");
  home.writeFile("d/[bracket", "");
  ::symlink("nowhere", home.path("d/Dangling").c_str());
  // In byte order these stems sort as 'B' < 'X' < '[' < '_' < 'a' < 'x'. After lower-casing, '['
  // and '_' move ahead of every letter, so byte order and the pane's order disagree throughout.
  const char* stems[] = {"X", "x", "_", "a", "B", "["};
  for (int i = 0; i < 4200; ++i) {
    std::string name = stems[i % 6] + std::to_string(i);
    // Index 1 gives "x1Y", which puts upper case inside lower-case names as well.
    if (i % 6 == 1) name += "Y";
    std::string rel = "d/" + name;
    // Multiples of 151 become folders, and other multiples of 173 become links to the hidden
    // folder, which count as folders. Index 0 is a folder.
    if (i % 151 == 0)
      home.makeDir(rel);
    else if (i % 173 == 0)
      ::symlink(".hiddendir", home.path(rel).c_str());
    else
      home.writeFile(rel, std::string(size_t(i % 7), 'z'));
  }
  auto all = localList(home.path("d"));
  ASSERT_TRUE(all) << all.error().message;
  // Lower-cases ASCII letters only; every other byte stays as it is.
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
  };
  for (bool hideHidden : {false, true}) {
    std::vector<FileEntry> shown;
    for (const auto& r : *all)
      if (!hideHidden || !r.Hidden) shown.push_back(r);
    // stable_sort keeps the full listing's byte order among names that are equal after
    // lower-casing.
    std::stable_sort(shown.begin(), shown.end(), [&](const FileEntry& a, const FileEntry& b) {
      if (a.IsDir != b.IsDir) return a.IsDir;
      return lower(a.Name) < lower(b.Name);
    });
    for (int count : {1, 57, 5000}) {
      auto head = localListHead(home.path("d"), count, hideHidden);
      ASSERT_TRUE(head) << head.error().message;
      // The head never exceeds 1000 rows: a count of 5000 yields 1000, and 57 yields 57.
      ASSERT_EQ(head->size(), std::min<size_t>(count, 1000)) << count;
      for (size_t i = 0; i < head->size(); ++i) {
        const FileEntry &got = (*head)[i], &want = shown[i];
        ASSERT_EQ(std::tie(got.Name, got.Path, got.IsDir, got.IsSymlink, got.Size, got.Mode, got.ModTime, got.Hidden),
                  std::tie(want.Name, want.Path, want.IsDir, want.IsSymlink, want.Size, want.Mode, want.ModTime,
                           want.Hidden))
            << "row " << i << " of " << count << (hideHidden ? " without hidden" : "");
      }
    }
  }

  // Nothing where the whole listing is quick or the page's own order rule is needed.
  home.writeFile("small/a", "");
  // A folder with one file yields an empty head rather than an error.
  EXPECT_TRUE(localListHead(home.path("small"), 10, false)->empty());
  home.writeFile("d/\xc3\x84pfel", "");
  // After a name beyond ASCII is added, the head for "d" is empty as well.
  EXPECT_TRUE(localListHead(home.path("d"), 10, false)->empty());
  // A folder that does not exist is an error, unlike the empty heads above.
  EXPECT_FALSE(localListHead(home.path("missing"), 10, false));
}

TEST(LocalList, ModeStrings) {
  struct Case {
    uint32_t perm;
    const char* mode;
    const char* octal;
  } cases[] = {{0755, "rwxr-xr-x", "0755"}, {0, "---------", "0000"}, {0640, "rw-r-----", "0640"},
               {0777, "rwxrwxrwx", "0777"}, {0001, "--------x", "0001"}};
  for (const auto& c : cases) {
    EXPECT_EQ(modeString(c.perm), c.mode);
    EXPECT_EQ(modeOctalString(c.perm), c.octal);
  }
}

// The name is stored as raw bytes and must pass through the LocalList binding and back.
TEST(LocalList, NamesThatAreNotUtf8SurviveTheRoundTrip) {
  testing::TempHome home;
  std::string name = "caf\xe9.txt";  // Latin-1, not UTF-8
  home.writeFile("d/" + name, "latin");
  EventHub events;
  App app(events);
  Registry r;
  registerAllBindings(r, app);
  CallOutcome listed = r.call("LocalList", Json::array({home.path("d")}));
  ASSERT_TRUE(listed.ok) << listed.text;
  auto rows = parseJson(listed.text);
  ASSERT_TRUE(rows) << rows.error().message;
  // The page gets valid JSON and hands the path back unchanged: it still names the file.
  std::string path = (*rows)[0]["path"].get<std::string>();
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ((*rows)[0]["name"].get<std::string>(), name);
  CallOutcome back = r.call("ResolveDir", Json::array({path}));
  // ResolveDir on a file's path gives the folder that holds it.
  EXPECT_EQ(back.text, dumpJson(Json(home.path("d"))));
}

TEST(LocalList, ErrorsHomeAndEmptyFolders) {
  testing::TempHome home;
  home.writeFile("in-home.txt", "");
  home.makeDir("empty");
  EventHub events;
  App app(events);
  Registry r;
  registerAllBindings(r, app);

  CallOutcome missing = r.call("LocalList", Json::array({home.path("nope")}));
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.text.find(home.path("nope")), std::string::npos) << missing.text;
  // The error text carries both the path and the system's error text.
  EXPECT_NE(missing.text.find("No such file"), std::string::npos) << missing.text;

  // An empty folder lists as an empty JSON array.
  EXPECT_EQ(r.call("LocalList", Json::array({home.path("empty")})).text, "[]");
  // Both the empty path and "~" list the temporary home.
  for (const char* folder : {"", "~"}) {
    auto rows = localList(folder);
    ASSERT_TRUE(rows) << folder;
    EXPECT_NE(std::find(names(*rows).begin(), names(*rows).end(), "in-home.txt"), names(*rows).end());
  }
  EXPECT_EQ(r.call("LocalHome", Json::array()).text, dumpJson(Json(home.home())));
  EXPECT_EQ(r.call("DesktopDir", Json::array()).text, dumpJson(Json(home.path("Desktop"))));
}

TEST(Paths, ExpandHomeAndResolveDir) {
  testing::TempHome home;
  home.makeDir("docs");
  home.writeFile("docs/f.txt", "");
  // Only "~" alone or a "~/" prefix is expanded. "~user", a backslash after "~", a "~" later in
  // the path, absolute paths and the empty string stay unchanged.
  struct {
    std::string in, out;
  } expand[] = {{"~", home.home()},           {"~/docs", home.path("docs")}, {"~user/x", "~user/x"},
                {"a/~", "a/~"},               {"~\\x", "~\\x"},            {"/abs", "/abs"},
                {"", ""}};
  for (const auto& c : expand) EXPECT_EQ(expandHome(c.in), c.out) << c.in;

  // A folder resolves to itself and a file to its parent. A missing path resolves to its parent
  // without checking that the parent exists: "docs/missing/deeper" gives "docs/missing".
  // "/nonexistent-top" gives "/", and "relative-missing" gives ".".
  struct {
    std::string in, out;
  } resolve[] = {{home.path("docs"), home.path("docs")},
                 {home.path("docs/f.txt"), home.path("docs")},
                 {home.path("docs/missing/deeper"), home.path("docs/missing")},
                 {"~/docs", home.path("docs")},
                 {"/nonexistent-top", "/"},
                 {"relative-missing", "."}};
  for (const auto& c : resolve) EXPECT_EQ(resolveDir(c.in), c.out) << c.in;
}

TEST(NetworkPaths, LocalFoldersAreNotNetworkPaths) {
  testing::TempHome home;
  EXPECT_FALSE(isNetworkPath(home.home()));
  EXPECT_FALSE(isNetworkPath(home.path("missing/below")));  // decided by the nearest existing folder
  EXPECT_FALSE(isNetworkPath(""));
  // "fuse.sshfs" counts as network, while plain "fuse" and "fuse.ntfs-3g" do not.
  for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "9p"}) EXPECT_TRUE(isNetworkFsType(t)) << t;
  for (const char* t : {"ext4", "tmpfs", "overlay", "fuse", "fuse.ntfs-3g", "btrfs"})
    EXPECT_FALSE(isNetworkFsType(t)) << t;
}

}  // namespace
}  // namespace oc
