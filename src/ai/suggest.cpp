/*
 * Builds the prompts for rename and exclude-filter requests, sends them through askClaude with
 * fixed system texts, and reduces the model's free-text answer to a list of strings. Both paths
 * share parseAnswerStrings, which strips code fences and cuts to the outermost brackets. Rename
 * answers then pass each name through safeSuggestedName, which keeps one slot per file even when a
 * name is refused, and must match the file count; filter answers only lose blank patterns.
 */
#include "ai/suggest.h"

#include <algorithm>

#include "ai/claude.h"
#include "core/text.h"
#include "core/json.h"

namespace oc {

// Order and count are asked for here; suggestRenames checks only the count.
const char* const kRenameSystemText =
    "Du benennst Dateien um. "
    "Antworte AUSSCHLIESSLICH mit einem JSON-Array von Strings — genau ein neuer Dateiname pro Eingabedatei, in "
    "gleicher Reihenfolge und gleicher Anzahl. "
    "Behalte die Dateiendung bei, wenn nichts anderes gewünscht ist. "
    "Keine Pfade, nur Dateinamen. "
    "Wenn zu einer Datei Metadaten angegeben sind, nutze sie gemäß der Anweisung (z. B. Aufnahmedatum, Interpret, "
    "Titel). "
    "Achte darauf, dass die Zielnamen eindeutig sind (keine zwei identischen Namen). "
    "Keine Erklärung, kein Markdown, nur das JSON-Array.";

// The pattern syntax is described to the model only; parseStringArray trims what comes back and
// checks nothing against this syntax.
const char* const kFilterSystemText =
    "You generate file/folder EXCLUDE glob patterns for a backup/sync tool.\n"
    "Given a user's plain-language intent, output ONLY a JSON array of glob pattern strings, no prose.\n"
    "Pattern syntax: a plain name or glob matches the base name at any depth (\"*.tmp\", \"node_modules\", \".git\",\n"
    "\"*.log\", \"*.iso\"); a pattern containing \"/\" matches as a path ending at any depth (\"build/bin\",\n"
    "\"cache/tmp\"); a leading \"/\" anchors the pattern to the top folder only (\"/Music\"). \"*\" never crosses "
    "\"/\".\n"
    "Matching a folder excludes everything inside it. Keep it minimal and safe — exclude only what the user asked "
    "for.\n"
    "If there is nothing to exclude, output [].";

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Fences off, then the stretch from the first "[" to the last "]", as JSON strings.
Result<std::vector<std::string>> parseAnswerStrings(std::string_view answer) {
  std::string text = trimSpace(answer);
  std::string_view t = text;
  // "```json" is seven bytes, hence size > 6; example: "```json\n[\"a\"]\n```" loses both fences
  // and leaves "\n[\"a\"]\n".
  if (t.size() > 6 && startsWith(t, "```json")) t.remove_prefix(7);
  if (t.size() > 2 && startsWith(t, "```")) t.remove_prefix(3);
  if (t.size() > 2 && endsWith(t, "```")) t.remove_suffix(3);
  // The bracket cut also drops prose before or after the array, as in parseMergeSuggestions.
  size_t open = t.find('[');
  size_t close = t.rfind(']');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open)
    t = t.substr(open, close - open + 1);

  const auto notArray = [] { return fail("KI-Antwort war kein JSON-Array"); };
  auto doc = parseJson(t);
  // A parse failure and a non-string item give the same message.
  if (!doc) return notArray();
  std::vector<std::string> out;
  // A bare null is an empty list rather than an error.
  if (doc->is_null()) return out;
  if (!doc->is_array()) return notArray();
  for (const auto& item : *doc) {
    if (!item.is_string()) return notArray();
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Longest name the file systems take.
constexpr size_t kMaxNameBytes = 255;

// A name that stays in the file's folder: "a/b.jpg" becomes "a_b.jpg" (either
// separator), but a path that climbs ("../x"), starts at a root ("/etc/passwd",
// "\\srv\\x") or names no file (".", "..", "") gives "". So does a name that would
// hide the file (a leading dot), one with a control character inside (NUL cuts the
// name short in every system call, a line feed or tab fakes lines in listings and
// scripts), and one longer than a file system takes.
std::string safeSuggestedName(const std::string& suggested) {
  // Examples: " a/b.jpg " becomes "a_b.jpg", "a//b" becomes "a__b", and "x/../y" gives "" as soon
  // as ".." is met; a leading separator is refused before splitting.
  std::string name = trimSpace(suggested);
  if (name.empty() || name.front() == '/' || name.front() == '\\') return "";
  std::string out;
  size_t start = 0;
  while (true) {
    size_t sep = name.find_first_of("/\\", start);
    // With no separator left, npos takes the rest of the name.
    std::string_view element = std::string_view(name).substr(start, sep == std::string::npos ? sep : sep - start);
    if (element == "." || element == "..") return "";
    out += element;
    if (sep == std::string::npos) break;
    out += '_';
    start = sep + 1;
  }
  out = trimSpace(out);
  // Example: ".bashrc" gives ""; the limit counts bytes, so a multibyte name reaches 255 sooner
  // than 255 characters.
  if (out.empty() || out.front() == '.' || out.size() > kMaxNameBytes) return "";
  // Only bytes below 0x20 and 0x7f are refused; UTF-8 bytes of 0x80 and above pass.
  if (std::ranges::any_of(out, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) return "";
  return out;
}

}  // namespace

// meta may be shorter than names; a missing or blank entry adds nothing. Example: names
// ["a.jpg","b.jpg"], meta ["x"] give "1. a.jpg   [Metadaten: x]" and "2. b.jpg".
std::string buildRenamePrompt(const std::string& instruction, const std::vector<std::string>& names,
                              const std::vector<std::string>& meta) {
  std::string s = "Anweisung: " + instruction + "\n\nDateien (" + std::to_string(names.size()) + "):\n";
  for (size_t i = 0; i < names.size(); ++i) {
    s += std::to_string(i + 1) + ". " + names[i];
    if (i < meta.size() && !trimSpace(meta[i]).empty()) s += "   [Metadaten: " + meta[i] + "]";
    s += "\n";
  }
  return s;
}

std::string buildFilterPrompt(const std::string& intent) {
  return "User intent: " + intent + "\n\nReturn a JSON array of exclude glob patterns.";
}

Result<std::vector<std::string>> parseNameArray(std::string_view answer) {
  OC_ASSIGN_OR_RETURN(std::vector<std::string> names, parseAnswerStrings(answer));
  // A refused name becomes "" in place, so the list still lines up with the input files.
  for (auto& name : names) name = safeSuggestedName(name);
  return names;
}

Result<std::vector<std::string>> parseStringArray(std::string_view answer) {
  OC_ASSIGN_OR_RETURN(std::vector<std::string> items, parseAnswerStrings(answer));
  std::vector<std::string> out;
  // Blank patterns are dropped; duplicates are kept.
  for (const auto& item : items) {
    if (std::string p = trimSpace(item); !p.empty()) out.push_back(std::move(p));
  }
  return out;
}

Result<std::vector<std::string>> suggestRenames(CredentialStore& store, const std::string& instruction,
                                                const std::vector<std::string>& names,
                                                const std::vector<std::string>& meta) {
  // Returns before any request.
  if (names.empty()) return fail("keine Dateien ausgewählt");
  OC_ASSIGN_OR_RETURN(std::string answer, askClaude(store, kRenameSystemText, buildRenamePrompt(instruction, names, meta)));
  OC_ASSIGN_OR_RETURN(std::vector<std::string> suggested, parseNameArray(answer));
  // The count includes names refused as "", so e.g. 3 files and 4 answers fail even if one answer
  // is empty.
  if (suggested.size() != names.size())
    return fail("KI lieferte " + std::to_string(suggested.size()) + " Namen für " + std::to_string(names.size()) +
                " Dateien");
  return suggested;
}

Result<std::vector<std::string>> suggestFilters(CredentialStore& store, const std::string& intent) {
  // Only the blank check trims; the intent goes into the prompt as given, and an answer of [] or
  // null yields an empty list, not an error.
  if (trimSpace(intent).empty()) return fail("keine Anweisung");
  OC_ASSIGN_OR_RETURN(std::string answer, askClaude(store, kFilterSystemText, buildFilterPrompt(intent)));
  return parseStringArray(answer);
}

}  // namespace oc
