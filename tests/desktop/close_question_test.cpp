/*
 * Checks that closeQuestionFor picks German texts only for a language setting starting with
 * lowercase "de", English otherwise, and the title, message and button labels of both.
 */
#include "desktop/close_question.h"

#include <gtest/gtest.h>

namespace oc {
namespace {

TEST(CloseQuestion, GermanOnlyForSettingsStartingWithDe) {
  struct Case {
    const char* lang;
    bool german;
  } cases[] = {
      {"de", true}, {"de-AT", true}, {"deu", true},
      {"d", false}, {"", false},     {"en", false}, {"DE", false}, {"ade", false},
  };
  for (const auto& c : cases) {
    CloseQuestion q = closeQuestionFor(c.lang);
    EXPECT_EQ(q.quitLabel, c.german ? "Beenden" : "Quit") << '"' << c.lang << '"';
  }
}

TEST(CloseQuestion, TextsButtonsAndDefault) {
  CloseQuestion en = closeQuestionFor("en");
  EXPECT_EQ(en.title, "Sync running");
  EXPECT_EQ(en.message, "A sync is still running. Quitting aborts it and a partial file may remain. Quit anyway?");
  // buttons() puts the quit label first and the keep label second.
  EXPECT_EQ(en.buttons(), (std::vector<std::string>{"Quit", "Keep copying"}));
  EXPECT_EQ(en.keepLabel, "Keep copying");

  CloseQuestion de = closeQuestionFor("de-AT");
  EXPECT_EQ(de.title, "Sync läuft");
  EXPECT_EQ(de.message,
            "Ein Sync läuft noch. Beenden bricht ihn ab, eine angefangene Datei bleibt zurück. Trotzdem beenden?");
  EXPECT_EQ(de.buttons(), (std::vector<std::string>{"Beenden", "Weiter kopieren"}));
  EXPECT_EQ(de.keepLabel, "Weiter kopieren");
}

}  // namespace
}  // namespace oc
