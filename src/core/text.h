// Unicode helpers for names and paths. Text that is not valid UTF-8 (a file name is
// only bytes on POSIX) passes through unchanged, so no name is ever lost or merged.
#pragma once

#include <string>
#include <string_view>

namespace oc {

// Normalisation form C; invalid UTF-8 comes back as it is.
std::string toNFC(std::string_view text);

// Case folded (and NFC) for comparisons that ignore case; invalid UTF-8 unchanged.
std::string foldCase(std::string_view text);

// At most `maxBytes` bytes of `text`, never cutting a UTF-8 sequence in two.
std::string cutUtf8(std::string_view text, size_t maxBytes);

// `text` without white space (space, tab, line breaks, vertical tab, form feed) at
// either end.
std::string trimSpace(std::string_view text);

// Appends the code point `cp` (at most U+10FFFF) to `out` in UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view text);

// A zip entry's name stored without the UTF-8 flag: valid UTF-8 stays as it is
// (many tools write UTF-8 without setting the flag), anything else is read as the
// old DOS code page 437, as zips made on Windows store it.
std::string zipNameToUtf8(std::string_view raw);

}  // namespace oc
