/*
 * Checks the text of each importable settings file, chosen by its exact name, before an import
 * writes it. JSON files are parsed, then their records are checked field by field against fixed
 * key tables. Sessions are decoded through the bridge codec and must have unique ids, and plans
 * must have unique names. Custom themes must hold colour values, known_hosts goes through the
 * host-key parser, and theme and language texts must come from fixed lists. Every failure is a
 * BadArgument error whose German message locates the element and field; nothing is written here.
 */
#include "platform/settings_check.h"

#include <algorithm>
#include <regex>
#include <span>

#include "bridge/codec.h"
#include "core/json.h"
#include "core/text.h"
#include "remote/hostkeys.h"
#include "remote/sessions.h"

namespace oc {
namespace {

// What a field of a page-owned record may hold. Every field may be missing or null
// (the readers then take its default), as the bridge's records allow.
enum class Kind { Text, Flag, Number, TextList };

// One field a record may carry, with the JSON kind its value must have; a record's fields that no
// table names are never checked.
struct Key {
  const char* name;
  Kind kind;
};

// A saved sync plan (the sync dialog's record).
constexpr Key kPlanKeys[] = {{"name", Kind::Text},         {"srcPath", Kind::Text},      {"dstPath", Kind::Text},
                             {"dir", Kind::Text},          {"mode", Kind::Text},         {"compare", Kind::Text},
                             {"detectMoves", Kind::Flag},  {"deletePolicy", Kind::Text}, {"exclude", Kind::TextList},
                             {"include", Kind::TextList},  {"maxSizeMB", Kind::Number},  {"patternVer", Kind::Number}};
// An open tab.
constexpr Key kTabKeys[] = {{"local", Kind::Flag},
                            {"sessionId", Kind::Text},
                            {"localDir", Kind::Text},
                            {"remoteDir", Kind::Text},
                            {"follow", Kind::Flag}};
// The page's small settings record.
constexpr Key kUiKeys[] = {{"term", Kind::Number},      {"file", Kind::Number},         {"dialogHide", Kind::Number},
                           {"hideHidden", Kind::Flag},  {"thumbsGlobal", Kind::Flag}, {"sidebar", Kind::Flag}};

// The colour variables a custom theme may set; checkCustomThemes checks only these and ignores any
// other key.
constexpr const char* kThemeVars[] = {"bg", "bg2", "bg3", "line", "line2", "fg", "dim", "accent", "accent2", "danger", "sel"};

std::unexpected<Error> bad(std::string what) { return fail(std::move(what), ErrCode::BadArgument); }

// Zero-based, so the third entry of a list gives "Element 2: ".
std::string element(size_t i) { return "Element " + std::to_string(i) + ": "; }

const char* expected(Kind kind) {
  switch (kind) {
    case Kind::Text: return "Text erwartet";
    case Kind::Flag: return "Wahrheitswert erwartet";
    case Kind::Number: return "Zahl erwartet";
    case Kind::TextList: return "Liste von Texten erwartet";
  }
  return "";
}

// An empty array counts as a TextList because all_of holds when there are no elements; a Number
// accepts integers and floats alike.
bool holds(const Json& v, Kind kind) {
  switch (kind) {
    case Kind::Text: return v.is_string();
    case Kind::Flag: return v.is_boolean();
    case Kind::Number: return v.is_number();
    case Kind::TextList: return v.is_array() && std::ranges::all_of(v, [](const Json& s) { return s.is_string(); });
  }
  return false;
}

// Only the fields named in `keys` are looked at: a missing or null one passes, and extra fields
// pass unchecked. The first field of the wrong kind ends the check with a message such as "Element
// 0: Feld \"follow\": Wahrheitswert erwartet".
Status checkRecord(const Json& rec, std::span<const Key> keys, const std::string& where) {
  if (!rec.is_object()) return bad(where + "Objekt erwartet");
  for (const Key& k : keys) {
    auto it = rec.find(k.name);
    if (it != rec.end() && !it->is_null() && !holds(*it, k.kind))
      return bad(where + "Feld \"" + k.name + "\": " + expected(k.kind));
  }
  return {};
}

// Every unparsable file reports the same message, not the parser's own.
Result<Json> parsed(std::string_view content) {
  auto doc = parseJson(content);
  if (!doc) return bad("kein gültiges JSON");
  return std::move(*doc);
}

// Stops at the first bad element; an empty list passes.
Status checkList(std::string_view content, std::span<const Key> keys) {
  OC_ASSIGN_OR_RETURN(Json doc, parsed(content));
  if (!doc.is_array()) return bad("Liste erwartet");
  for (size_t i = 0; i < doc.size(); ++i) OC_TRY(checkRecord(doc[i], keys, element(i)));
  return {};
}

// Decoding through the bridge codec checks the fields as the reader will see them, and the codec's
// message is passed on as it stands.
Status checkSessions(std::string_view content) {
  OC_ASSIGN_OR_RETURN(Json doc, parsed(content));
  if (!doc.is_array()) return bad("Liste erwartet");
  std::vector<Session> sessions;
  if (auto err = Codec<std::vector<Session>>::decode(doc, sessions)) return bad(err->what);
  std::set<std::string> ids;
  for (size_t i = 0; i < sessions.size(); ++i) {
    // The id ties a session to its password in the credential store.
    if (sessions[i].ID.empty()) return bad(element(i) + "Feld \"id\" fehlt");
    // A repeated id is reported at its later position; for the ids a, b, a the error names Element
    // 2.
    if (!ids.insert(sessions[i].ID).second) return bad(element(i) + "die Kennung „" + sessions[i].ID + "“ kommt zweimal vor");
  }
  return {};
}

Status checkPlans(std::string_view content) {
  OC_TRY(checkList(content, kPlanKeys));
  // checkList has already parsed this text and found every element to be an object, so the
  // dereference and the find below rest on that.
  Json doc = *parseJson(content);
  std::set<std::string> names;
  for (size_t i = 0; i < doc.size(); ++i) {
    auto name = doc[i].find("name");
    // A plan is found by its name: one without a name can never be chosen.
    if (name == doc[i].end() || !name->is_string()) return bad(element(i) + "Feld \"name\": Text erwartet");
    // Unlike checkRecord, a missing or null name fails here. Names are compared exactly, so
    // "Backup" and "backup" both pass.
    if (!names.insert(name->get<std::string>()).second)
      return bad(element(i) + "der Name „" + name->get<std::string>() + "“ kommt zweimal vor");
  }
  return {};
}

Status checkFavourites(std::string_view content) {
  OC_ASSIGN_OR_RETURN(Json doc, parsed(content));
  // The favourites file is a bare list of texts; an empty list passes.
  if (!holds(doc, Kind::TextList)) return bad("Liste von Texten erwartet");
  return {};
}

// Surrounding space is ignored, and the hex digits must number 3, 4, 6 or 8, so " #1a2b3c " passes
// and "#12345" fails. The regex is built once, on first use.
bool isColour(std::string_view text) {
  static const std::regex colour("#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})");
  std::string t = trimSpace(text);
  return std::regex_match(t, colour);
}

Status checkCustomThemes(std::string_view content) {
  OC_ASSIGN_OR_RETURN(Json doc, parsed(content));
  if (!doc.is_object()) return bad("Objekt erwartet");
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    std::string where = "Thema „" + it.key() + "“: ";
    // A name made only of spaces is refused, although JSON allows it as a key.
    if (trimSpace(it.key()).empty()) return bad("Thema ohne Namen");
    if (!it.value().is_object()) return bad(where + "Objekt erwartet");
    for (const char* var : kThemeVars) {
      auto c = it.value().find(var);
      // A listed variable that is present must be a colour text; unlike in the record checks, null
      // fails here.
      if (c != it.value().end() && !(c->is_string() && isColour(c->get_ref<const std::string&>())))
        return bad(where + "Feld \"" + var + "\": Farbe erwartet");
    }
  }
  return {};
}

Status checkKnownHosts(std::string_view content) {
  auto lines = parseKnownHosts(std::string(content), "known_hosts");
  if (lines) return {};
  std::string why = lines.error().message;
  // parseKnownHosts starts its messages with the label it was given. Dropping those 13 characters
  // ("known_hosts, ") leaves only the reason, because the caller names the file.
  if (why.starts_with("known_hosts, ")) why.erase(0, 13);
  return bad(why);
}

Status checkOneOf(std::string_view content, const std::vector<std::string>& allowed, const std::set<std::string>& more) {
  std::string value = trimSpace(content);
  // The value is trimmed first, so "Ocean\n" matches "Ocean"; an empty value is the default and
  // always passes.
  if (value.empty() || std::ranges::find(allowed, value) != allowed.end() || more.contains(value)) return {};
  return bad("unbekannter Wert „" + value + "“");
}

}  // namespace

// A function-local static, built once; the returned reference stays valid for the rest of the run.
const std::vector<std::string>& settingsLanguageCodes() {
  static const std::vector<std::string> codes{"de", "en", "es", "fr", "it", "pt", "nl", "pl", "cs", "sk",
                                              "hr", "hu", "ro", "el", "sv", "da", "fi", "ja", "ko", "zh"};
  return codes;
}

const std::vector<std::string>& builtinThemeKeys() {
  static const std::vector<std::string> keys{"Orlith", "Homebrew", "Pro",     "Ocean",  "Grass",
                                             "RedSands", "Novel",  "ManPage", "Silver", "Solid"};
  return keys;
}

// Unparsable or non-object text gives an empty set rather than an error, so a theme name can then
// match only a built-in key.
std::set<std::string> customThemeNames(std::string_view text) {
  std::set<std::string> names;
  auto doc = parseJson(text);
  if (!doc || !doc->is_object()) return names;
  for (auto it = doc->begin(); it != doc->end(); ++it) names.insert(it.key());
  return names;
}

// uiscale.json is a single record, so its errors carry no element prefix; any name not listed here
// fails.
Status checkSettingsFile(std::string_view name, std::string_view content, const std::set<std::string>& customThemes) {
  if (name == "sessions.json") return checkSessions(content);
  if (name == "sync-plans.json") return checkPlans(content);
  if (name == "favorites.json") return checkFavourites(content);
  if (name == "custom-themes.json") return checkCustomThemes(content);
  if (name == "known_hosts") return checkKnownHosts(content);
  if (name == "theme.txt") return checkOneOf(content, builtinThemeKeys(), customThemes);
  if (name == "lang.txt") return checkOneOf(content, settingsLanguageCodes(), {});
  if (name == "uiscale.json") {
    OC_ASSIGN_OR_RETURN(Json doc, parsed(content));
    return checkRecord(doc, kUiKeys, "");
  }
  if (name == "tabs.json") return checkList(content, kTabKeys);
  return bad("keine Einstellungsdatei");
}

}  // namespace oc
