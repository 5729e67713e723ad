#include "ai/suggest.h"

#include <gtest/gtest.h>

#include "ai/claude.h"
#include "ai/memory_store.h"
#include "support/claude_standin.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using Names = std::vector<std::string>;

// The answer as the caller sees it: the list joined with "|", or the error text.
std::string outcome(const Result<Names>& r) {
  if (!r) return "error: " + r.error().message;
  std::string s;
  for (size_t i = 0; i < r->size(); ++i) s += (i ? "|" : "") + (*r)[i];
  return s;
}

TEST(AiSuggest, AnswerParsing) {
  struct Case {
    const char* answer;
    std::string names, patterns;
  } cases[] = {
      {R"(["a.jpg", "b.jpg"])", "a.jpg|b.jpg", "a.jpg|b.jpg"},
      {"```json\n[\"a.jpg\"]\n```", "a.jpg", "a.jpg"},
      {"Hier sind die Namen:\n```\n[\"a.jpg\"]\n```\nViel Spaß!", "a.jpg", "a.jpg"},
      {"Namen: [\"a\"] und dazu [siehe oben]", "error: KI-Antwort war kein JSON-Array",
       "error: KI-Antwort war kein JSON-Array"},
      {"null", "", ""},
      {"[]", "", ""},
      {R"(["a", 3])", "error: KI-Antwort war kein JSON-Array", "error: KI-Antwort war kein JSON-Array"},
      {R"({"names":"a"})", "error: KI-Antwort war kein JSON-Array", "error: KI-Antwort war kein JSON-Array"},
      {"Entschuldigung, das kann ich nicht.", "error: KI-Antwort war kein JSON-Array",
       "error: KI-Antwort war kein JSON-Array"},
      // Names keep their places; patterns drop the empty ones.
      {R"([" *.tmp ", "", "  ", "node_modules"])", "*.tmp|||node_modules", "*.tmp|node_modules"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(outcome(parseNameArray(c.answer)), c.names);
    EXPECT_EQ(outcome(parseStringArray(c.answer)), c.patterns);
  }
}

TEST(AiSuggest, NamesThatWouldLeaveTheFolderAreNeverOffered) {
  // A separator inside a name becomes "_"; a path that climbs or starts at a root,
  // and what is no name at all, come back empty in their place.
  auto names = parseNameArray(
      R"(["a/b.jpg", "a\\b", " x.txt ", "../x", "a/../../b", "/etc/passwd", "\\\\srv\\share", ".", "..", "", "  ", "a/./b"])");
  ASSERT_TRUE(names) << names.error().message;
  EXPECT_EQ(*names, (Names{"a_b.jpg", "a_b", "x.txt", "", "", "", "", "", "", "", "", ""}));
}

TEST(AiSuggest, NamesWithControlCharactersLeadingDotsOrTooManyBytesAreRefusedOnTheirRow) {
  const std::string longest(251, 'n');  // + ".jpg" = 255 bytes
  // JSON escapes as the model sends them: "\u0000" arrives as a real NUL.
  std::string text = R"(["a\u0000b.jpg", "a\nb.jpg", "a\tb.jpg", "a\rb", "a\u007fb", ".bashrc", "...jpg", " .hidden", ")" +
                     longest + R"(.jpg", ")" + longest + R"(x.jpg", "ok.jpg", " padded.jpg\n", "d/.x"])";
  auto names = parseNameArray(text);
  ASSERT_TRUE(names) << names.error().message;
  EXPECT_EQ(*names, (Names{"", "", "", "", "", "", "", "", longest + ".jpg", "", "ok.jpg", "padded.jpg", "d_.x"}));
}

TEST(AiSuggest, RenamePromptListsNamesWithTheirMetadata) {
  std::string prompt = buildRenamePrompt("Datum voran", {"a.jpg", "b.jpg", "c.mp3"},
                                         {"Aufnahme=2024-05-01; Ort=Bonn", "   "});
  EXPECT_EQ(prompt,
            "Anweisung: Datum voran\n\nDateien (3):\n"
            "1. a.jpg   [Metadaten: Aufnahme=2024-05-01; Ort=Bonn]\n"
            "2. b.jpg\n"
            "3. c.mp3\n");
  EXPECT_EQ(buildFilterPrompt("  caches "), "User intent:   caches \n\nReturn a JSON array of exclude glob patterns.");
}

TEST(AiSuggest, RequestsThroughTheEngine) {
  testing::TempHome home;
  testing::ClaudeStandIn tool;
  testing::MemoryStore store;

  tool.answerResult(R"(["2024 a.jpg", "2024 b.jpg"])");
  EXPECT_EQ(outcome(suggestRenames(store, "Jahr voran", {"a.jpg", "b.jpg"}, {})), "2024 a.jpg|2024 b.jpg");
  auto args = tool.args();
  EXPECT_EQ(args, (std::vector<std::string>{"-p", "--output-format", "json", "--tools", "", "--strict-mcp-config"}));
  EXPECT_EQ(tool.input(), std::string(kRenameSystemText) + "\n\n" + buildRenamePrompt("Jahr voran", {"a.jpg", "b.jpg"}, {}));

  EXPECT_EQ(outcome(suggestRenames(store, "x", {"a", "b", "c"}, {})), "error: KI lieferte 2 Namen für 3 Dateien");

  tool.answerResult(R"(["*.log", " build/bin "])");
  EXPECT_EQ(outcome(suggestFilters(store, "logs und build")), "*.log|build/bin");
  EXPECT_EQ(tool.input(), std::string(kFilterSystemText) + "\n\n" + buildFilterPrompt("logs und build"));

  tool.answer("", "not logged in", 1);
  EXPECT_EQ(outcome(suggestFilters(store, "x")), "error: claude-CLI: not logged in");
}

TEST(AiSuggest, EmptyInputFailsWithoutARequest) {
  testing::TempHome home;
  testing::ClaudeStandIn tool;
  testing::MemoryStore store;
  EXPECT_EQ(outcome(suggestRenames(store, "x", {}, {})), "error: keine Dateien ausgewählt");
  EXPECT_EQ(outcome(suggestFilters(store, " \t\n")), "error: keine Anweisung");
  EXPECT_FALSE(tool.ran());
}

}  // namespace
}  // namespace oc
