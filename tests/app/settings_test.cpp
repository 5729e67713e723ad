#include "core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "api/bindings.h"
#include "core/config.h"
#include "support/temp_home.h"

namespace oc {
namespace {

class Settings : public ::testing::Test {
 protected:
  Settings() { registerAllBindings(registry, app); }

  // Calls a bound method as the page does and returns the JSON text of its result.
  std::string call(const std::string& method, Json args = Json::array()) {
    CallOutcome out = registry.call(method, args);
    EXPECT_TRUE(out.ok) << method << ": " << out.text;
    return out.text;
  }

  unsigned modeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }

  ino_t inodeOf(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_ino;
  }

  testing::TempHome home;
  EventHub events;
  App app{events};
  Registry registry;
};

TEST_F(Settings, FreshFolderGivesTheDefaults) {
  EXPECT_EQ(call("GetTheme"), "\"\"");
  EXPECT_EQ(call("GetLang"), "\"\"");
  EXPECT_EQ(call("GetCustomThemes"), "\"{}\"");
  EXPECT_EQ(call("GetSyncPlans"), "\"[]\"");
  EXPECT_EQ(call("GetTabs"), "\"\"");
  EXPECT_EQ(call("ListGlobalFavs"), "[]");
  EXPECT_EQ(call("GetViewModes"), "{}");
  EXPECT_EQ(modeOf(configDir()), 0700u);
}

TEST_F(Settings, TextSettingsAreStoredAndReturnedByteForByte) {
  struct Case {
    const char* setter;
    const char* getter;
    const char* file;
    std::string given, stored;
  } cases[] = {
      {"SetTheme", "GetTheme", "theme.txt", "nord\n", "nord\n"},
      {"SetLang", "GetLang", "lang.txt", " de-AT ", " de-AT "},
      {"SetUIScale", "GetUIScale", "uiscale.json", "{\"scale\": 1.25}", "{\"scale\": 1.25}"},
      {"SetEulaAccepted", "GetEulaAccepted", "eula.txt", "3", "3"},
      {"SaveTabs", "GetTabs", "tabs.json", "[{\"a\":1}]\r\n", "[{\"a\":1}]\r\n"},
      {"SetCustomThemes", "GetCustomThemes", "custom-themes.json", "", "{}"},
      {"SetSyncPlans", "GetSyncPlans", "sync-plans.json", "", "[]"},
      {"SetTheme", "GetTheme", "theme.txt", "", ""},  // only two settings have a stored default
  };
  for (const auto& c : cases) {
    call(c.setter, Json::array({c.given}));
    std::string file = home.configPath(c.file);
    EXPECT_EQ(home.readFile(file), c.stored) << c.setter;
    EXPECT_EQ(call(c.getter), dumpJson(Json(c.stored))) << c.getter;
    EXPECT_EQ(modeOf(file), 0600u) << c.file;
  }
}

TEST_F(Settings, SetterFailureRejectsTheCall) {
  home.makeDir(".config/OrlithCommander/theme.txt");  // a folder where the file should be
  CallOutcome out = registry.call("SetTheme", Json::array({"x"}));
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.text.find("theme.txt"), std::string::npos) << out.text;
  EXPECT_EQ(call("GetTheme"), "\"\"");
}

TEST_F(Settings, GlobalFavourites) {
  EXPECT_EQ(call("AddGlobalFav", {"/a"}), R"(["/a"])");
  EXPECT_EQ(call("AddGlobalFav", {"/b"}), R"(["/a","/b"])");
  std::string file = home.configPath("favorites.json");
  EXPECT_EQ(home.readFile(file), "[\n  \"/a\",\n  \"/b\"\n]");
  EXPECT_EQ(modeOf(file), 0600u);

  ino_t before = inodeOf(file);
  EXPECT_EQ(call("AddGlobalFav", {"/a"}), R"(["/a","/b"])");
  EXPECT_EQ(inodeOf(file), before) << "a path already present must not rewrite the file";

  call("AddGlobalFav", {"/c"});
  home.writeFile(".config/OrlithCommander/favorites.json", R"(["/a", "/c", "/a"])");
  EXPECT_EQ(call("RemoveGlobalFav", {"/a"}), R"(["/c"])");  // every copy goes
  EXPECT_EQ(call("RemoveGlobalFav", {"/zzz"}), R"(["/c"])");

  home.writeFile(".config/OrlithCommander/favorites.json", "{not json");
  EXPECT_EQ(call("ListGlobalFavs"), "[]");
  EXPECT_EQ(call("AddGlobalFav", {"/d"}), R"(["/d"])");
}

TEST_F(Settings, ViewModes) {
  std::string file = home.configPath("viewmodes.json");
  call("SetFolderView", {"", true});
  EXPECT_EQ(home.readFile(file), "<missing>");

  call("SetFolderView", {"L:/home/u/pics", true});
  call("SetFolderView", {"R:s0123456789abcdef:/srv", true});
  EXPECT_EQ(home.readFile(file), "{\n  \"L:/home/u/pics\": \"tiles\",\n  \"R:s0123456789abcdef:/srv\": \"tiles\"\n}");
  EXPECT_EQ(modeOf(file), 0600u);

  call("SetFolderView", {"L:/home/u/pics", false});
  call("SetFolderView", {"L:/never/stored", false});
  EXPECT_EQ(call("GetViewModes"), R"({"R:s0123456789abcdef:/srv":"tiles"})");
  EXPECT_EQ(home.readFile(file + ".tmp"), "<missing>");

  home.writeFile(".config/OrlithCommander/viewmodes.json", R"({"a": 1})");
  EXPECT_EQ(call("GetViewModes"), "{}");
}

TEST(OpenURL, OnlyWebAndMailLinksAreHandedOn) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {{"https://example.org/x", true}, {"HTTP://example.org", true}, {"mailto:a@b.c", true},
               {"file:///etc/passwd", false},   {"javascript:alert(1)", false}, {"/usr/bin/xterm", false},
               {"", false},                     {"httpx://a", false}};
  for (const auto& c : cases) EXPECT_EQ(isOpenableUrl(c.url), c.ok) << c.url;
}

}  // namespace
}  // namespace oc
