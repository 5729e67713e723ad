// JSON for the bridge wire and the settings files.
//
// Two value types. `Json` is nlohmann's ordered JSON: keys keep their insertion order,
// which is what settings files and built answers want, but it finds a key by walking
// the whole object. `WireJson` keeps objects in a sorted map and is what incoming
// messages are read into: a message is written by whoever holds the bridge, and an
// object with a million keys must cost a million steps, not a million squared.
//
// Reading and writing go through our own small codec instead of the library's, because file names
// on POSIX are bytes, not necessarily UTF-8: a byte that is not part of valid UTF-8 is
// written as the escape \udcXX (a lone low surrogate, XX = the byte) and such an escape
// is read back as that byte. The page holds these as ordinary JS strings and hands them
// back unchanged, so a name that is not UTF-8 can still be opened, renamed or deleted.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "core/error.h"

namespace oc {

using Json = nlohmann::ordered_json;
using WireJson = nlohmann::json;

// Parses one JSON text; trailing white space is allowed, anything else is an error.
// A key given twice keeps its first place and its last value.
Result<Json> parseJson(std::string_view text);
Result<WireJson> parseWireJson(std::string_view text);

// Compact form when indent < 0, otherwise one item per line indented by `indent`
// spaces a level (empty arrays and objects stay "[]" and "{}").
std::string dumpJson(const Json& value, int indent = -1);
void appendJson(std::string& out, const Json& value, int indent = -1, int level = 0);
void appendJson(std::string& out, const WireJson& value, int indent = -1, int level = 0);

// Appends a quoted JSON string; invalid UTF-8 bytes become \udcXX escapes.
void appendJsonString(std::string& out, std::string_view text);

// How many leading bytes of `text` JSON carries as they are: printable ASCII other
// than '"' and '\\'. Most texts are plain throughout and are copied in one piece.
size_t jsonPlainPrefix(std::string_view text);

// The most bytes the escaped form of a text of `n` bytes can take (without quotes).
inline constexpr size_t jsonEscapedBound(size_t n) { return 6 * n; }

// Writes the escaped form of `text` (the inside of appendJsonString's quotes) at
// `out`, which has room for jsonEscapedBound(text.size()) bytes; answers the end.
char* writeJsonEscaped(char* out, std::string_view text);

}  // namespace oc
