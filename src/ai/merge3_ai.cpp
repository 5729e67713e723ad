/*
 * Turns the page's merge segments into conflict texts, sends them with a fixed system text through
 * askClaude, and reads the model's JSON array back into one proposal per conflict.
 * conflictsOfSegments picks the conflict records out in order, buildMergeConflictPrompt numbers
 * them from 0 in "### conflict N" blocks, and parseMergeSuggestions cuts the answer to its
 * outermost brackets and decodes each object. merge3ResolveAI chains the three and refuses an
 * answer whose count differs from the number of conflicts; proposals are matched to conflicts by
 * position, never by the index the model writes.
 */
#include "ai/merge3_ai.h"

#include "ai/claude.h"
#include "core/text.h"
#include "core/json.h"

namespace oc {

// The keys named here (index, lines, reason) are exactly the ones readSuggestion decodes, so
// renaming one in this text means renaming it there too.
const char* const kMergeSystemText =
    "You resolve merge conflicts in a three-way merge.\n"
    "\n"
    "For each conflict you get three versions of the same region:\n"
    "  base   — the common starting point\n"
    "  mine   — the user's customised version\n"
    "  theirs — the new upstream version\n"
    "\n"
    "Your job: produce the region as it should look so that the user's intent from\n"
    "\"mine\" is preserved while the improvement from \"theirs\" is kept. Do not invent\n"
    "functionality. Do not reformat untouched lines. Keep the surrounding style,\n"
    "indentation and comment language of the file.\n"
    "\n"
    "Output ONLY a JSON array, one object per conflict, in the same order:\n"
    "[{\"index\":0,\"lines\":[\"...\",\"...\"],\"reason\":\"one short sentence\"}]\n"
    "\"lines\" holds the resolved region as an array of lines WITHOUT trailing\n"
    "newlines. \"reason\" is one sentence explaining the decision, in the same\n"
    "language as the surrounding code comments (German or English).\n"
    "No prose outside the JSON.";

namespace {

// The two-space indent sets region lines apart from the "base:", "mine:" and "theirs:" labels, and
// an empty version still gets a line, so a region deleted on one side is visible in the prompt.
void writeBlock(std::string& out, const std::vector<std::string>& lines) {
  if (lines.empty()) {
    out += "  (empty)\n";
    return;
  }
  for (const auto& line : lines) out += "  " + line + "\n";
}

// What the decoder found wrong with one proposal, or "" when it is readable.
std::string readSuggestion(const Json& item, Merge3AISuggestion& s) {
  // A null item, like a missing or null key, is accepted and keeps the defaults (Index 0, no
  // lines, empty reason); fields are filled while reading, so on an error s may be half filled,
  // but the caller drops it.
  if (item.is_null()) return "";
  if (!item.is_object()) return "Objekt erwartet";
  if (auto it = item.find("index"); it != item.end() && !it->is_null()) {
    // Only a JSON integer passes: 1.0 or "0" is refused.
    if (!it->is_number_integer()) return "\"index\": Zahl erwartet";
    s.Index = it->get<int64_t>();
  }
  if (auto it = item.find("lines"); it != item.end() && !it->is_null()) {
    if (!it->is_array()) return "\"lines\": Liste erwartet";
    // One non-string line refuses the whole proposal.
    for (const auto& line : *it) {
      if (!line.is_string()) return "\"lines\": Text erwartet";
      s.Lines.push_back(line.get<std::string>());
    }
  }
  if (auto it = item.find("reason"); it != item.end() && !it->is_null()) {
    if (!it->is_string()) return "\"reason\": Text erwartet";
    s.Reason = it->get<std::string>();
  }
  return "";
}

}  // namespace

// A segment that is not an object fails the whole call with its position; one whose kind is
// missing, not a string or not "conflict" is skipped silently. Example: [{kind:"same"},
// {kind:"conflict", base:["a"], mine:["b"], theirs:["c"]}] gives one conflict with one line in
// each version.
Result<std::vector<MergeConflictText>> conflictsOfSegments(const std::vector<Json>& segments) {
  std::vector<MergeConflictText> out;
  for (size_t i = 0; i < segments.size(); ++i) {
    const Json& seg = segments[i];
    if (!seg.is_object()) return fail("Segment " + std::to_string(i) + ": Objekt erwartet", ErrCode::BadArgument);
    auto kind = seg.find("kind");
    if (kind == seg.end() || !kind->is_string() || kind->get_ref<const std::string&>() != "conflict") continue;
    MergeConflictText c;
    // The pairs point at c's three vectors, so one loop reads all three versions: missing or null
    // leaves that version empty.
    for (auto [key, lines] : {std::pair{"base", &c.base}, std::pair{"mine", &c.mine}, std::pair{"theirs", &c.theirs}}) {
      auto it = seg.find(key);
      if (it == seg.end() || it->is_null()) continue;
      bool ok = it->is_array();
      // A non-array value loops over an empty array instead, leaving ok false so the error below
      // is reported.
      for (const auto& line : ok ? *it : Json::array()) {
        if (!line.is_string()) ok = false;
        else lines->push_back(line.get<std::string>());
      }
      if (!ok)
        return fail("Segment " + std::to_string(i) + ": \"" + key + "\" muss eine Liste von Texten sein",
                    ErrCode::BadArgument);
    }
    // A conflict with all three versions missing is still kept, so the numbering stays aligned
    // with the page's conflicts.
    out.push_back(std::move(c));
  }
  return out;
}

// Counting from 0 matches the "index" the system text asks for; no conflicts give "".
std::string buildMergeConflictPrompt(const std::vector<MergeConflictText>& conflicts) {
  std::string out;
  for (size_t i = 0; i < conflicts.size(); ++i) {
    out += "### conflict " + std::to_string(i) + "\n";
    out += "base:\n";
    writeBlock(out, conflicts[i].base);
    out += "mine:\n";
    writeBlock(out, conflicts[i].mine);
    out += "theirs:\n";
    writeBlock(out, conflicts[i].theirs);
    out += "\n";
  }
  return out;
}

// Trims, then keeps only the stretch from the first "[" to the last "]", so "Here: [{...}] done"
// parses as "[{...}]"; without both brackets the whole text is parsed.
Result<std::vector<Merge3AISuggestion>> parseMergeSuggestions(std::string_view answer) {
  std::string text = trimSpace(answer);
  std::string_view t = text;
  size_t open = t.find('[');
  size_t close = t.rfind(']');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open)
    t = t.substr(open, close - open + 1);

  const std::string prefix = "Antwort der KI nicht lesbar: ";
  auto doc = parseJson(t);
  if (!doc) return fail(prefix + doc.error().message);
  std::vector<Merge3AISuggestion> out;
  // A bare null answer is an empty list; merge3ResolveAI's count check then refuses it.
  if (doc->is_null()) return out;
  if (!doc->is_array()) return fail(prefix + "Liste erwartet");
  for (const auto& item : *doc) {
    Merge3AISuggestion s;
    if (std::string why = readSuggestion(item, s); !why.empty())
      return fail(prefix + "Vorschlag " + std::to_string(out.size()) + ": " + why);
    out.push_back(std::move(s));
  }
  return out;
}

Result<std::vector<Merge3AISuggestion>> merge3ResolveAI(CredentialStore& store,
                                                        const std::vector<MergeConflictText>& conflicts) {
  // Returns before any request; unlike the other errors here its text is a key.
  if (conflicts.empty()) return fail("merge.err.noConflicts");
  // askClaude picks the tool or the API; for the tool the system text and the prompt are joined
  // into one input.
  OC_ASSIGN_OR_RETURN(std::string answer, askClaude(store, kMergeSystemText, buildMergeConflictPrompt(conflicts)));
  OC_ASSIGN_OR_RETURN(auto suggestions, parseMergeSuggestions(answer));
  // Example: 3 conflicts and 2 proposals give "KI lieferte 2 Auflösungen für 3 Konflikte"; the
  // proposals' own index values are not checked.
  if (suggestions.size() != conflicts.size())
    return fail("KI lieferte " + std::to_string(suggestions.size()) + " Auflösungen für " +
                std::to_string(conflicts.size()) + " Konflikte");
  return suggestions;
}

}  // namespace oc
