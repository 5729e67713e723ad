/*
 * Checks the sidebar places built from a throwaway home: which known folders appear and in what
 * order, and which path wins when the desktop's user-dirs file, a OneDrive folder and plain home
 * folders compete. It also checks that the volume list of the running machine holds the root and
 * no pseudo mounts.
 */
#include "fs/sidebar.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace oc {
namespace {

// Reduces the places to their Kind strings, so the order can be compared with one vector.
std::vector<std::string> kinds(const std::vector<SidePlace>& places) {
  std::vector<std::string> out;
  for (const auto& p : places) out.push_back(p.Kind);
  return out;
}

// Desktop exists both as Desktop and as Schreibtisch, and Documents exists only under OneDrive.
// The user-dirs file points the desktop at Schreibtisch and the download folder at the home
// itself, so no downloads place is expected.
TEST(Sidebar, PlacesInFixedOrderFromHomeOneDriveAndUserDirs) {
  testing::TempHome home;
  home.makeDir("Pictures");
  home.makeDir("OneDrive/Documents");  // only under OneDrive
  home.makeDir("Schreibtisch");
  home.makeDir("Desktop");
  home.writeFile(".config/user-dirs.dirs",
                 "# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n");
  SidebarInfo info = sidebarPlaces();
  EXPECT_EQ(kinds(info.Places), (std::vector<std::string>{"home", "desktop", "documents", "pictures"}));
  EXPECT_EQ(info.Places[0].Path, home.home());
  // The home entry is named after the last path component of the home.
  EXPECT_EQ(info.Places[0].Name, home.home().substr(home.home().rfind('/') + 1));
  EXPECT_EQ(info.Places[1].Path, home.path("Schreibtisch"));  // the desktop's own setting wins
  // The name stays the generic one even though the folder it points at is named differently.
  EXPECT_EQ(info.Places[1].Name, "Desktop");
  EXPECT_EQ(info.Places[2].Path, home.path("OneDrive/Documents"));
  // A user-dirs entry that resolves to the home itself yields an empty path rather than the home.
  EXPECT_EQ(userDir(home.home(), "Downloads"), "");
}

// Runs against the real machine's mounts, so it only checks properties that hold on any host.
TEST(Sidebar, VolumesIncludeTheRootAndNoPseudoMounts) {
  auto volumes = listVolumes();
  bool root = false;
  for (const auto& v : volumes) {
    if (v.Path == "/") root = true;
    // rfind(prefix, 0) == 0 is the starts-with test, so any path under /proc or /sys fails here.
    EXPECT_NE(v.Path.rfind("/proc", 0), 0u) << v.Path;
    EXPECT_NE(v.Path.rfind("/sys", 0), 0u) << v.Path;
    EXPECT_TRUE(v.Kind == "disk" || v.Kind == "removable" || v.Kind == "net") << v.Kind;
  }
  EXPECT_TRUE(root);
}

}  // namespace
}  // namespace oc
