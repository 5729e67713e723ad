// JSON for the bridge wire and the settings files.
//
// Values are nlohmann's ordered JSON (keys keep their insertion order). Reading and
// writing go through our own small codec instead of the library's, because file names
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

// Parses one JSON text; trailing white space is allowed, anything else is an error.
Result<Json> parseJson(std::string_view text);

// Compact form when indent < 0, otherwise one item per line indented by `indent`
// spaces a level (empty arrays and objects stay "[]" and "{}").
std::string dumpJson(const Json& value, int indent = -1);
void appendJson(std::string& out, const Json& value, int indent = -1, int level = 0);

// Appends a quoted JSON string; invalid UTF-8 bytes become \udcXX escapes.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace oc
