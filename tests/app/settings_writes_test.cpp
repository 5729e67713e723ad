// Read-modify-write of settings files: exclusive temporaries, one update at a time
// across threads and running programs, and a configuration folder for its owner only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "core/settings.h"
#include "core/config.h"
#include "core/json.h"
#include "remote/credentials.h"
#include "remote/sessions.h"
#include "support/temp_home.h"

namespace oc {
namespace {

unsigned modeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & (S_IFMT | 07777);  // type and permission bits
}

TEST(SettingsWrites, ALinkPlantedAtTheOldTemporaryNameIsNotFollowed) {
  testing::TempHome home;
  home.writeFile("victim.txt", "keep");
  std::string file = home.configPath("viewmodes.json");
  configDir();
  ASSERT_EQ(::symlink(home.path("victim.txt").c_str(), (file + ".tmp").c_str()), 0);

  ASSERT_TRUE(setFolderView("L:/pics", true));
  EXPECT_EQ(home.readFile(home.path("victim.txt")), "keep");
  EXPECT_EQ(home.readFile(file), "{\n  \"L:/pics\": \"tiles\"\n}");
  EXPECT_EQ(modeOf(file), 0100600u) << "a regular file, owner only";
  // Nothing of ours stays behind beside the planted link.
  EXPECT_EQ(testing::namesIn(configDir()),
            (std::set<std::string>{".settings.lock", "viewmodes.json", "viewmodes.json.tmp"}));
}

TEST(SettingsWrites, AnExistingConfigFolderIsNarrowedToItsOwner) {
  testing::TempHome home;
  for (unsigned mode : {0755u, 0777u, 0750u, 0700u}) {
    home.makeDir(".config/OrlithCommander");
    ASSERT_EQ(::chmod(home.configPath("").c_str(), mode), 0);
    configFile("theme.txt");
    EXPECT_EQ(modeOf(home.configPath("")), 040700u) << std::oct << mode;
  }
}

// Two running programs update view modes, favourites and a session's bookmarks at the
// same time; every update of both must be in the files afterwards.
TEST(SettingsWrites, TwoProgramsUpdatingAtOnceLoseNothing) {
  testing::TempHome home;
  Session s;
  s.ID = "s0000000000000001";
  s.Host = "example.org";
  ASSERT_TRUE(saveSessions({s}));

  constexpr int kEach = 30;
  std::string a = home.path("a.jsonl"), b = home.path("b.jsonl");
  for (const auto& [path, tag] : {std::pair{a, "A"}, std::pair{b, "B"}}) {
    std::ofstream out(path);
    int id = 0;
    for (int i = 0; i < kEach; ++i) {
      std::string k = std::string(tag) + std::to_string(i);
      out << dumpJson(Json{{"id", ++id}, {"method", "SetFolderView"}, {"args", {"L:/" + k, true}}}) << "\n"
          << dumpJson(Json{{"id", ++id}, {"method", "AddGlobalFav"}, {"args", {"/" + k}}}) << "\n"
          << dumpJson(Json{{"id", ++id}, {"method", "AddBookmark"}, {"args", {s.ID, "/" + k}}}) << "\n";
    }
  }
  std::string bin = ORLITH_BIN;
  std::string cmd = "'" + bin + "' --stdio <'" + a + "' >'" + a + ".out' 2>/dev/null & '" + bin + "' --stdio <'" + b +
                    "' >'" + b + ".out' 2>/dev/null; wait";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const std::string& out : {a + ".out", b + ".out"}) {
    std::string text = home.readFile(out);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 * kEach) << out;
    EXPECT_EQ(text.find("\"error\""), std::string::npos) << text;
  }

  EXPECT_EQ(getViewModes().size(), 2u * kEach);
  EXPECT_EQ(listGlobalFavs().size(), 2u * kEach);
  auto sessions = loadSessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].Bookmarks.size(), 2u * kEach);
}

}  // namespace
}  // namespace oc
