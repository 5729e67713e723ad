#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/mdopen.h"
#include "app/window_geom.h"
#include "support/temp_home.h"

namespace oc {
namespace {

TEST(WindowGeometry, StoredRecordIsAppliedOnlyWhenSensible) {
  testing::TempHome home;
  struct Case {
    const char* text;
    bool restored;
  } cases[] = {
      {R"({"X":0,"Y":0,"W":0,"H":0,"Maximised":true})", true},
      {R"({"X":100,"Y":50,"W":800,"H":600,"Maximised":false})", true},
      {R"({"X":100,"Y":50,"W":400,"H":300,"Maximised":false})", true},
      {R"({"X":100,"Y":50,"W":399,"H":600,"Maximised":false})", false},
      {R"({"X":100,"Y":50,"W":800,"H":299,"Maximised":false})", false},
      {R"({"X":"1","W":800,"H":600})", false},
      {"not json", false},
      {"[]", false},
  };
  for (const auto& c : cases) {
    home.writeFile(".config/OrlithCommander/window.json", c.text);
    EXPECT_EQ(loadWinGeom().has_value(), c.restored) << c.text;
  }
  ::unlink(winFile().c_str());
  EXPECT_FALSE(loadWinGeom());
}

TEST(WindowGeometry, SavedAsCompactJsonOwnerOnly) {
  testing::TempHome home;
  saveWinGeom({100, 50, 800, 600, false});
  EXPECT_EQ(home.readFile(winFile()), R"({"X":100,"Y":50,"W":800,"H":600,"Maximised":false})");
  struct stat st{};
  ::stat(winFile().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto g = loadWinGeom();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->W, 800);
  EXPECT_EQ(g->Y, 50);
}

TEST(MarkdownOpen, RecognisesMarkdownExtensions) {
  struct Case {
    const char* path;
    bool md;
  } cases[] = {{"notes.md", true},     {"a/B.MARKDOWN", true},  {"x.mdown", true},      {"x.Mkd", true},
               {"notes.txt", false},   {"md", false},           {"dir.md/file", false}, {"dir.md\\file", false},
               {"x.md.bak", false},    {".md", true},           {"", false}};
  for (const auto& c : cases) EXPECT_EQ(isMarkdownPath(c.path), c.md) << c.path;
}

class CountingShell : public ShellHost {
 public:
  void openUrl(const std::string&) override {}
  Status setClipboardText(const std::string&) override { return {}; }
  void quit() override {}
  void bringToFront() override { ++raised; }
  Result<std::string> askQuestion(const std::string&, const std::string&, const std::vector<std::string>&,
                                  const std::string&) override {
    return fail("none");
  }
  Result<std::string> pick(const PickRequest&) override { return std::string(); }
  int raised = 0;
};

TEST(MarkdownOpen, CommandLineFilesWaitForThePageThenArriveAsEvents) {
  testing::TempHome home;
  home.writeFile("notes.MD", "# hi");
  home.writeFile("notes.txt", "x");
  home.makeDir("x.md");
  EventHub events;
  std::vector<std::string> seen;
  events.attach([&](const std::string& m) { seen.push_back(m); });
  App app(events);
  CountingShell shell;

  openFromArgs(app, {"notes.MD", "notes.txt", "-v", "", "x.md", "missing.md", "-x.md"}, home.home());
  EXPECT_EQ(takePendingOpenFiles(app), std::vector<std::string>{home.path("notes.MD")});
  EXPECT_TRUE(takePendingOpenFiles(app).empty());
  EXPECT_TRUE(seen.empty());

  // The page listens now, but without a window nothing is delivered yet.
  queueOpenFile(app, "  /tmp/early.md ");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(takePendingOpenFiles(app), std::vector<std::string>{"/tmp/early.md"});

  app.setShell(&shell);
  openFromArgs(app, {home.path("notes.MD")}, "");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "{\"event\":\"md:open\",\"args\":[\"" + home.path("notes.MD") + "\"]}");
  EXPECT_EQ(shell.raised, 1);
  queueOpenFile(app, "readme.txt");
  EXPECT_EQ(seen.size(), 1u);
  app.setShell(nullptr);
}

}  // namespace
}  // namespace oc
