// The shape each settings file must have before an import may write it: the JSON
// files parse and hold the records the program reads, the text files hold one of the
// few values they may hold. A file of the wrong shape would be read as "nothing" by
// its owner, and the next save would make that loss permanent.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace oc {

// The interface languages' codes (the page's language list).
const std::vector<std::string>& settingsLanguageCodes();
// The built-in themes' keys (the page's theme table).
const std::vector<std::string>& builtinThemeKeys();

// The names of the custom themes in a "custom-themes.json" text; none when it is
// not an object.
std::set<std::string> customThemeNames(std::string_view text);

// Checks `content` as the settings file `name` (one of kSettingsFiles). A theme name
// is valid when it is a built-in one, one of `customThemes`, or empty (the default);
// a language when it is one of the codes or empty. The error says what is wrong, in
// the file ("Element 2: Feld \"port\": ganze Zahl erwartet"); the caller names the file.
Status checkSettingsFile(std::string_view name, std::string_view content, const std::set<std::string>& customThemes);

}  // namespace oc
