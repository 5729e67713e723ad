#include "ai/merge3_ai.h"

#include <gtest/gtest.h>

#include "ai/claude.h"
#include "ai/memory_store.h"
#include "support/claude_standin.h"
#include "support/temp_home.h"

namespace oc {
namespace {

std::vector<Json> segments() {
  return {
      Json{{"kind", "stable"}, {"lines", {"head"}}, {"base", nullptr}},
      Json{{"kind", "conflict"}, {"base", Json::array()}, {"mine", {"a", "  b"}}, {"theirs", {"c"}}},
      Json{{"kind", "stable"}, {"lines", {"mid"}}},
      Json{{"kind", "conflict"}, {"base", {"x"}}, {"mine", Json::array()}, {"theirs", {"y"}}, {"choice", "mine"}},
  };
}

TEST(Merge3AI, PromptHoldsOnlyTheConflicts) {
  auto conflicts = conflictsOfSegments(segments());
  ASSERT_TRUE(conflicts) << conflicts.error().message;
  EXPECT_EQ(buildMergeConflictPrompt(*conflicts),
            "### conflict 0\nbase:\n  (empty)\nmine:\n  a\n    b\ntheirs:\n  c\n\n"
            "### conflict 1\nbase:\n  x\nmine:\n  (empty)\ntheirs:\n  y\n\n");
  auto none = conflictsOfSegments({Json{{"kind", "stable"}, {"lines", {"a"}}}});
  ASSERT_TRUE(none);
  EXPECT_EQ(buildMergeConflictPrompt(*none), "");
  EXPECT_FALSE(conflictsOfSegments({Json{{"kind", "conflict"}, {"mine", {1, 2}}}}));
}

TEST(Merge3AI, AnswersAndFailures) {
  testing::TempHome home;
  testing::ClaudeStandIn tool;
  testing::MemoryStore store;
  auto conflicts = *conflictsOfSegments(segments());

  struct Case {
    const char* what;
    std::string answer;
    std::string want;  // "lines/reason;..." or the error text
  } cases[] = {
      {"fenced with a sentence before",
       "Gern, hier:\n```json\n[{\"index\":0,\"lines\":[\"a\",\"c\"],\"reason\":\"beides\"},"
       "{\"index\":7,\"reason\":\"weg\"}]\n```",
       "a,c/beides;/weg;"},
      {"one proposal for two conflicts", R"([{"lines":["a"]}])",
       "KI lieferte 1 Auflösungen für 2 Konflikte"},
      {"not JSON", "[kaputt]", "Antwort der KI nicht lesbar: "},
      {"wrong type", R"([{"lines":"a"}])", "Antwort der KI nicht lesbar: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tool.answerResult(c.answer);
    auto r = merge3ResolveAI(store, conflicts);
    std::string got;
    if (r) {
      for (const auto& s : *r) {
        for (size_t i = 0; i < s.Lines.size(); ++i) got += (i ? "," : "") + s.Lines[i];
        got += "/" + s.Reason + ";";
      }
    } else {
      got = r.error().message;
    }
    if (c.want.ends_with(": ")) EXPECT_TRUE(got.starts_with(c.want)) << got;
    else EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(tool.input(), std::string(kMergeSystemText) + "\n\n" + buildMergeConflictPrompt(conflicts));
}

TEST(Merge3AI, NoConflictsFailsWithoutARequest) {
  testing::TempHome home;
  testing::ClaudeStandIn tool;
  testing::MemoryStore store;
  auto r = merge3ResolveAI(store, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "merge.err.noConflicts");
  EXPECT_FALSE(tool.ran());
}

TEST(Merge3AI, ThreeConflictsTwoProposals) {
  testing::TempHome home;
  testing::ClaudeStandIn tool;
  testing::MemoryStore store;
  tool.answerResult(R"([{"index":0,"lines":[]},{"index":1,"lines":[]}])");
  auto r = merge3ResolveAI(store, {{}, {}, {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "KI lieferte 2 Auflösungen für 3 Konflikte");
}

}  // namespace
}  // namespace oc
