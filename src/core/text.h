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

}  // namespace oc
