/*
 * Tests the plan importers and the stored plan list. importFFS is tried on a .ffs_batch profile
 * and on a folder of profiles, and the pattern and size translations are checked alone. importCCC
 * is tried on a .ccctask property list. Broken files and files made to strain a parser must fail
 * cleanly. setSyncPlans must check a list before it replaces the stored JSON. Each test runs in a
 * TempHome, so "~" and the config folder point into it.
 */
#include "sync/plans.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace oc {
namespace {

// Three folder pairs, the middle one with a blank right side. The blank exclude item and the
// include "*" both drop out of the plan.
const char* kTwoPairs = R"(<?xml version="1.0" encoding="utf-8"?>
<FreeFileSync XmlType="BATCH" XmlFormat="17">
  <Compare><Variant>TimeAndSize</Variant></Compare>
  <Synchronize>
    <Variant>Update</Variant>
    <Differences LeftOnly="right" LeftNewer="right" RightNewer="none" RightOnly="Right"/>
    <DeletionPolicy>RecycleBin</DeletionPolicy>
    <DetectMovedFiles>false</DetectMovedFiles>
  </Synchronize>
  <Filter>
    <Include><Item>*</Item><Item>\Docs\Work\</Item></Include>
    <Exclude><Item>*\.git\</Item><Item>\Temp\</Item><Item>*.tmp</Item><Item>  </Item></Exclude>
    <SizeMax Unit="KB">1023</SizeMax>
  </Filter>
  <FolderPairs>
    <Pair><Left>C:\Data</Left><Right>E:\Backup\Data</Right></Pair>
    <Pair><Left>C:\Empty</Left><Right>  </Right></Pair>
    <Pair><Left>C:\Photos</Left><Right>E:\Backup\Photos</Right></Pair>
  </FolderPairs>
</FreeFileSync>)";

TEST(SyncPlans, FreeFileSyncProfile) {
  testing::TempHome home;
  home.writeFile("Backup.ffs_batch", kTwoPairs);
  auto plans = importFFS("~/Backup.ffs_batch");
  ASSERT_TRUE(plans) << plans.error().message;
  ASSERT_EQ(plans->size(), 2u);
  const SyncPlan& a = (*plans)[0];
  // Names are the file's stem plus the pair's position: 1 here, and 3 for the next plan.
  EXPECT_EQ(a.Name, "Backup (1)");
  EXPECT_EQ((*plans)[1].Name, "Backup (3)");  // the skipped pair still counts
  EXPECT_EQ(a.SrcPath, "C:\\Data");
  EXPECT_EQ(a.DstPath, "E:\\Backup\\Data");
  EXPECT_EQ(a.Dir, "ll");
  EXPECT_EQ(a.Mode, "mirror");  // "Update" with RightOnly="right"
  EXPECT_EQ(a.Compare, "datesize");
  EXPECT_FALSE(a.DetectMoves);
  EXPECT_EQ(a.DeletePolicy, "trash");
  // "*\.git\" loses its "*\" and matches anywhere, "\Temp\" becomes the anchored "/Temp", and the
  // blank item is gone.
  EXPECT_EQ(a.Exclude, (std::vector<std::string>{".git", "/Temp", "*.tmp"}));
  EXPECT_EQ(a.Include, std::vector<std::string>{"Docs/Work"});
  // SizeMax of 1023 KB is below one megabyte and rounds down to 0.
  EXPECT_EQ(a.MaxSizeMB, 0);
  EXPECT_EQ(a.PatternVer, 2);

  // A folder of profiles: each one in name order; a broken one is left out.
  home.writeFile("profiles/b.ffs_gui",
                 "<x><Synchronize><Variant>TwoWay</Variant><DeletionPolicy>Permanent</DeletionPolicy></Synchronize>"
                 "<Compare><Variant>size</Variant></Compare>"
                 "<FolderPairs><Pair><Left>/a</Left><Right>/b</Right></Pair></FolderPairs></x>");
  // The upper-case extension still counts as a profile and notes.txt does not, so a gives two
  // plans and b one, at index 2.
  home.writeFile("profiles/a.FFS_BATCH", kTwoPairs);
  home.writeFile("profiles/c.ffs_gui", "<broken");
  home.writeFile("profiles/notes.txt", "<x/>");
  plans = importFFS(home.path("profiles"));
  ASSERT_TRUE(plans);
  ASSERT_EQ(plans->size(), 3u);
  const SyncPlan& b = (*plans)[2];
  EXPECT_EQ(b.Name, "b");
  EXPECT_EQ(b.Mode, "update");
  EXPECT_EQ(b.Compare, "size");
  // The profile has no DetectMovedFiles element, yet moves are detected.
  EXPECT_TRUE(b.DetectMoves);
  EXPECT_EQ(b.DeletePolicy, "permanent");

  EXPECT_FALSE(importFFS(home.path("missing.ffs_gui")));
}

TEST(SyncPlans, FreeFileSyncTranslations) {
  EXPECT_EQ(ffsPattern("*\\node_modules\\"), "node_modules");
  EXPECT_EQ(ffsPattern("\\Music\\"), "/Music");
  EXPECT_EQ(ffsPattern(" *.tmp "), "*.tmp");
  EXPECT_EQ(ffsPattern("*"), "*");
  struct Case {
    const char* unit;
    const char* value;
    int64_t mb;
  };
  // Sizes are whole megabytes rounded down: 2048 KB is 2, 1048576 bytes is 1 and 2 GB is 2048. A
  // negative value, a non-numeric value or an unknown unit gives 0.
  const Case sizes[] = {{"MB", "500", 500}, {"KB", "1023", 0}, {"KB", "2048", 2}, {"Byte", "1048576", 1},
                        {"GB", "2", 2048},  {"None", "0", 0},  {"MB", "-5", 0},  {"MB", "12x", 0},
                        {"TB", "1", 0}};
  for (const auto& c : sizes) EXPECT_EQ(ffsSizeMB(c.unit, c.value), c.mb) << c.unit << " " << c.value;
}

TEST(SyncPlans, CarbonCopyClonerTask) {
  testing::TempHome home;
  home.writeFile("Nightly.ccctask", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>task</key><dict>
    <key>sourceDisk</key><dict><key>path</key><string>/Users/alice</string>
      <key>underlyingDevice</key><dict><key>mnt</key><string>/System/Volumes/Data/</string></dict></dict>
    <key>targetDisk</key><dict><key>path</key><string></string>
      <key>underlyingDevice</key><dict><key>mnt</key><string>/Volumes/Backup</string></dict></dict>
    <key>rsync_filter</key><dict><key>conventionalRules</key><array>
      <dict><key>name</key><string>Users</string><key>ruleFlags</key><integer>0</integer><key>children</key><array>
        <dict><key>name</key><string>alice</string><key>children</key><array>
          <dict><key>name</key><string>Library</string><key>ruleFlags</key><integer>2</integer></dict>
          <dict><key>name</key><string>Library</string><key>ruleFlags</key><integer>6</integer></dict>
        </array></dict>
      </array></dict>
      <dict><key>name</key><string>tmp</string><key>ruleFlags</key><integer>3</integer></dict>
    </array></dict>
  </dict>
</dict></plist>)");
  auto plans = importCCC(home.path("Nightly.ccctask"));
  ASSERT_TRUE(plans) << plans.error().message;
  ASSERT_EQ(plans->size(), 1u);
  const SyncPlan& p = plans->front();
  EXPECT_EQ(p.Name, "Nightly");
  EXPECT_EQ(p.SrcPath, "/Users/alice");
  // The target path is empty, so the destination comes from the target's mount point.
  EXPECT_EQ(p.DstPath, "/Volumes/Backup");
  // Each excluded rule becomes the full path down the rule tree. Entries with flags 0 or no flags
  // add none, and the two Library entries yield one item.
  EXPECT_EQ(p.Exclude, (std::vector<std::string>{"/Users/alice/Library", "/tmp"}));
  EXPECT_EQ(p.Mode, "mirror");
  EXPECT_EQ(p.DeletePolicy, "trash");
  EXPECT_TRUE(p.DetectMoves);
}

// Files that are not what they claim: a clear error, never a crash or an
// expanded entity, and the importer writes nothing.
TEST(SyncPlans, BrokenAndHostileFiles) {
  testing::TempHome home;
  home.writeFile("broken.ffs_gui", "<FreeFileSync><FolderPairs><Pair>");
  // Fully expanded, the entity c would be 8 × 10 × 10 = 800 characters, so a name under 100
  // characters shows no expansion took place.
  home.writeFile("bomb.ccctask", R"(<?xml version="1.0"?>
<!DOCTYPE plist [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;">]>
<plist><dict><key>task</key><dict><key>cccTaskName</key><string>&c;</string></dict></dict></plist>)");
  // Eleven bytes that are not XML text.
  home.writeFile("binary.ccctask", std::string("bplist00\xd1\x01\x02", 11));
  home.writeFile("notask.ccctask", "<plist><dict><key>other</key><string>x</string></dict></plist>");
  std::string deep;
  // 5000 unclosed nested array elements, which must be rejected without a crash.
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  home.writeFile("deep.ccctask", "<plist>" + deep + "</plist>");

  auto broken = importFFS(home.path("broken.ffs_gui"));
  ASSERT_FALSE(broken);
  // The error text is matched as the importer words it, in German.
  EXPECT_NE(broken.error().message.find("kein gültiges XML"), std::string::npos) << broken.error().message;
  for (const char* name : {"binary.ccctask", "notask.ccctask", "deep.ccctask"})
    EXPECT_FALSE(importCCC(home.path(name))) << name;
  // The entity is not expanded: the name stays the reference's text or is empty.
  auto bomb = importCCC(home.path("bomb.ccctask"));
  // Either outcome passes: a refusal, or a single plan whose name was not expanded.
  if (bomb) {
    ASSERT_EQ(bomb->size(), 1u);
    EXPECT_LT(bomb->front().Name.size(), 100u);
  }
  EXPECT_EQ(testing::namesIn(home.path(".config/OrlithCommander")).count("sync-plans.json"), 0u);
}

TEST(SyncPlans, StoredListIsCheckedBeforeWriting) {
  testing::TempHome home;
  EXPECT_EQ(getSyncPlans(), "[]");
  const std::string good = R"([{"name":"A","mode":"mirror"},{"name":"B"}])";
  ASSERT_TRUE(setSyncPlans(good));
  EXPECT_EQ(getSyncPlans(), good);
  // Four lists are rejected in turn: a duplicate name, an object instead of an array, an element
  // that is not an object, and cut-off JSON. After each one the last good list stays stored.
  for (const char* bad : {R"([{"name":"A"},{"name":"A"}])", "{\"name\":\"A\"}", "[1]", "[{\"name\":"}) {
    EXPECT_FALSE(setSyncPlans(bad)) << bad;
    EXPECT_EQ(getSyncPlans(), good) << bad;
  }
  // An empty string is accepted and resets the list to "[]".
  ASSERT_TRUE(setSyncPlans(""));
  EXPECT_EQ(getSyncPlans(), "[]");
}

}  // namespace
}  // namespace oc
