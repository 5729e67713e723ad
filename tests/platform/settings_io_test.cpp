#include "platform/settings_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "core/atomic_file.h"
#include "core/json.h"
#include "platform/defender.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::TempHome;

// A chooser that answers with a fixed path ("" = the user cancelled).
struct FixedPick : ShellHost {
  std::string answer;
  PickRequest asked;
  void openUrl(const std::string&) override {}
  Status setClipboardText(const std::string&) override { return {}; }
  void quit() override {}
  void bringToFront() override {}
  Result<std::string> askQuestion(const std::string&, const std::string&, const std::vector<std::string>&,
                                  const std::string&) override {
    return std::string();
  }
  Result<std::string> pick(const PickRequest& r) override {
    asked = r;
    return answer;
  }
};

std::map<std::string, std::string> configFiles(const TempHome& home) {
  std::map<std::string, std::string> out;
  for (const auto& name : testing::namesIn(home.configPath("")))
    if (name[0] != '.') out[name] = home.readFile(home.configPath(name));
  return out;
}

TEST(SettingsIo, ExportThenImportIntoAFreshFolderGivesTheSameFiles) {
  std::string document;
  std::map<std::string, std::string> original;
  {
    TempHome home;
    home.writeFile(".config/OrlithCommander/theme.txt", "Ocean");
    auto only = exportSettingsDocument("1.0.41");
    ASSERT_TRUE(only) << only.error().message;
    auto onlyDoc = parseJson(*only);
    EXPECT_EQ((*onlyDoc)["files"].size(), 1u);
    EXPECT_EQ((*onlyDoc)["files"]["theme.txt"], "Ocean");

    for (const char* name : kSettingsFiles)
      home.writeFile(std::string(".config/OrlithCommander/") + name, std::string("content of ") + name + "\n\xc3\xa9");
    home.writeFile(".config/OrlithCommander/engine.txt", "api");  // not a transferred setting
    original = configFiles(home);
    original.erase("engine.txt");

    FixedPick shell;
    shell.answer = home.path("out/export.json");
    home.makeDir("out");
    auto path = exportSettings(&shell, "1.0.41");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, shell.answer);
    EXPECT_EQ(shell.asked.suggestedName, "Orlith-Virudodoz-Settings-1.0.41.json");
    EXPECT_EQ(shell.asked.title, "Einstellungen exportieren");
    struct stat st{};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    document = home.readFile(*path);
    auto doc = parseJson(document);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["app"], "Orlith Virudodoz");
    EXPECT_EQ((*doc)["schema"], 1);
    EXPECT_EQ((*doc)["version"], "1.0.41");
    EXPECT_EQ((*doc)["files"].size(), 9u);
    EXPECT_FALSE((*doc)["files"].contains("engine.txt"));
    EXPECT_EQ(document.find("\n  \"app\""), 1u) << "not indented by two spaces";

    shell.answer = "";
    auto cancelled = exportSettings(&shell, "1.0.41");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, "");
  }
  TempHome fresh;
  auto written = importSettingsDocument(document);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, 9);
  EXPECT_EQ(configFiles(fresh), original);
}

TEST(SettingsIo, ImportWritesOnlyListedNamesAndKeepsBackups) {
  TempHome home;
  home.writeFile(".config/OrlithCommander/theme.txt", "Pro");
  auto doc = [](const std::string& theme) {
    Json d{{"app", "Orlith Virudodoz"}, {"schema", 2}, {"version", "9.0"}};
    d["files"] = Json{{"theme.txt", theme},      {"lang.txt", "fr"},   {"../evil.txt", "x"},
                      {"engine.txt", "cli"},     {"sub/tabs.json", "x"}, {"/tmp/abs", "x"},
                      {"future-file.json", 42}};
    return dumpJson(d);
  };
  auto first = importSettingsDocument(doc("Ocean"));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, 2);
  EXPECT_EQ(home.readFile(home.configPath("theme.txt")), "Ocean");
  EXPECT_EQ(home.readFile(home.configPath("theme.txt.bak-import")), "Pro");
  EXPECT_EQ(home.readFile(home.configPath("lang.txt.bak-import")), "<missing>");  // nothing to back up
  EXPECT_EQ(testing::namesIn(home.configPath("")),
            (std::set<std::string>{"theme.txt", "theme.txt.bak-import", "lang.txt", ".settings.lock"}));
  EXPECT_EQ(home.readFile(home.path(".config/evil.txt")), "<missing>");
  EXPECT_EQ(home.readFile("/tmp/abs"), "<missing>");

  // A second import keeps the backup of the state just before it.
  ASSERT_TRUE(importSettingsDocument(doc("Grass")));
  EXPECT_EQ(home.readFile(home.configPath("theme.txt.bak-import")), "Ocean");

  // Only unlisted names: nothing written, no error.
  auto none = importSettingsDocument(R"({"app":"Orlith Virudodoz","files":{"engine.txt":"cli"}})");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
}

TEST(SettingsIo, MalformedDocumentsChangeNothing) {
  TempHome home;
  home.writeFile(".config/OrlithCommander/theme.txt", "Pro");
  auto before = configFiles(home);
  struct {
    const char* doc;
    const char* error;
  } cases[] = {
      {"not json", "keine gültige Einstellungsdatei"},
      {"[1,2]", "keine gültige Einstellungsdatei"},
      {R"({"app":"Orlith Virudodoz","files":["theme.txt"]})", "keine gültige Einstellungsdatei"},
      {R"({"app":"Orlith Virudodoz","files":{"lang.txt":"de","theme.txt":7}})", "keine gültige Einstellungsdatei"},
      {R"({"app":"Other","files":{"theme.txt":"Ocean"}})", "keine gültige Orlith-Virudodoz-Einstellungsdatei"},
      {R"({"app":"Orlith Virudodoz","files":{}})", "keine gültige Orlith-Virudodoz-Einstellungsdatei"},
      {R"({"app":"Orlith Virudodoz"})", "keine gültige Orlith-Virudodoz-Einstellungsdatei"},
  };
  for (const auto& c : cases) {
    auto r = importSettingsDocument(c.doc);
    ASSERT_FALSE(r) << c.doc;
    EXPECT_EQ(r.error().message, c.error) << c.doc;
    EXPECT_EQ(configFiles(home), before) << c.doc;
  }

  // Through the dialog: cancel is -1; an unreadable choice is an error.
  FixedPick shell;
  auto cancelled = importSettings(&shell);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, -1);
  EXPECT_EQ(shell.asked.filters.size(), 2u);
  shell.answer = home.path("no-such.json");
  EXPECT_FALSE(importSettings(&shell));
  EXPECT_EQ(exportSettingsDocument("1.0.41").has_value(), true);
  std::remove(home.configPath("theme.txt").c_str());
  auto nothing = exportSettingsDocument("1.0.41");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message, "keine Einstellungen zum Exportieren gefunden");
}

TEST(Defender, NotSupportedHere) {
  DefenderInfo info = defenderCheck({"/home/u/src", "/home/u/dst"});
  EXPECT_FALSE(info.Supported);
  EXPECT_FALSE(info.Missing);
  EXPECT_FALSE(defenderAddExclusions({"/home/u/src"}));
}

}  // namespace
}  // namespace oc
