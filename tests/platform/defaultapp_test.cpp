// The Markdown default through xdg-mime in a throwaway home: the program's desktop
// entry is installed when missing, the choice is made and read back, and the
// one-time question's marker counts by its existence alone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "api/bindings.h"
#include "core/json.h"
#include "support/media.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::Bridge;

// XDG data folders inside the test's home, restored afterwards.
class XdgData {
 public:
  explicit XdgData(const testing::TempHome& home) {
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"})
      if (const char* v = getenv(name)) saved_.emplace_back(name, v);
      else saved_.emplace_back(name, std::nullopt);
    home.makeDir("share");
    home.makeDir("system");
    setenv("XDG_DATA_HOME", home.path("share").c_str(), 1);
    setenv("XDG_DATA_DIRS", home.path("system").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
  }
  ~XdgData() {
    for (const auto& [name, value] : saved_)
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(MarkdownDefault, BecomesTheDefaultThroughXdgMime) {
  if (::access("/usr/bin/xdg-mime", X_OK) != 0) GTEST_SKIP() << "xdg-mime is not installed";
  testing::TempHome home;
  XdgData xdg(home);
  Bridge bridge;

  Json before = bridge.call("MarkdownDefaultState", Json::array());
  EXPECT_EQ(before, (Json{{"supported", true}, {"known", true}, {"isDefault", false}, {"mode", "direct"}}));

  ASSERT_EQ(bridge.call("MakeMarkdownDefault", Json::array()), Json());
  std::string entry = home.readFile(home.path("share/applications/orlith-commander.desktop"));
  EXPECT_NE(entry.find("MimeType=text/markdown;"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Exec=\"/"), std::string::npos) << entry;
  EXPECT_EQ(bridge.call("MarkdownDefaultState", Json::array())["isDefault"], true);

  // A system entry of the program is used as it is; none is written beside it.
  testing::TempHome other;
  XdgData otherXdg(other);
  other.makeDir("system/applications");
  other.writeFile("system/applications/orlith-commander.desktop",
                  "[Desktop Entry]\nType=Application\nName=O\nExec=/opt/o %F\nMimeType=text/markdown;\n");
  ASSERT_EQ(bridge.call("MakeMarkdownDefault", Json::array()), Json());
  EXPECT_FALSE(std::filesystem::exists(other.path("share/applications/orlith-commander.desktop")));
  EXPECT_EQ(bridge.call("MarkdownDefaultState", Json::array())["isDefault"], true);
}

TEST(MarkdownDefault, AskedMarkerAndPrivacyHook) {
  testing::TempHome home;
  Bridge bridge;
  EXPECT_EQ(bridge.call("MarkdownDefaultAsked", Json::array()), false);
  ASSERT_EQ(bridge.call("SetMarkdownDefaultAsked", Json::array()), Json());
  EXPECT_EQ(home.readFile(home.configPath("md-default-asked")), "1");
  // Its content does not matter, only that it is there.
  home.writeFile(".config/OrlithCommander/md-default-asked", "");
  EXPECT_EQ(bridge.call("MarkdownDefaultAsked", Json::array()), true);
  EXPECT_EQ(bridge.call("OpenPrivacySettings", Json::array()), Json());
}

}  // namespace
}  // namespace oc
