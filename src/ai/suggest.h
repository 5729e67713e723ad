// Rename and exclude-filter suggestions: the prompts for the AI engine and the
// reading of its free-text answer into a clean list of strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "remote/credentials.h"

namespace oc {

extern const char* const kRenameSystemText;
extern const char* const kFilterSystemText;

// The user text of a rename request: the instruction, then the names numbered from
// 1, each with its metadata line in brackets when that line is not blank.
std::string buildRenamePrompt(const std::string& instruction, const std::vector<std::string>& names,
                              const std::vector<std::string>& meta);
std::string buildFilterPrompt(const std::string& intent);

// The answer's JSON array of strings (code fences and prose around it tolerated).
// Names are trimmed and a separator ("/" or "\") inside one becomes "_"; a name that
// would climb out of the file's folder ("../x"), start at a root ("/etc/passwd") or
// is no name at all ("", ".", "..") comes back as "" in its place, so the list still
// lines up with the files and the page keeps that file's own name. So does a name
// with a leading dot, a control character (NUL, line feed, tab, ...) or more than
// 255 bytes.
Result<std::vector<std::string>> parseNameArray(std::string_view answer);
// Patterns: trimmed, empty ones dropped.
Result<std::vector<std::string>> parseStringArray(std::string_view answer);

// One name per input name, same order; errors are the engine's or the count check's.
Result<std::vector<std::string>> suggestRenames(CredentialStore& store, const std::string& instruction,
                                                const std::vector<std::string>& names,
                                                const std::vector<std::string>& meta);
Result<std::vector<std::string>> suggestFilters(CredentialStore& store, const std::string& intent);

}  // namespace oc
