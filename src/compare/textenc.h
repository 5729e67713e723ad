// The encodings text files come in: UTF-8 (with or without a byte-order mark),
// UTF-16 with a byte-order mark, and, for bytes that are not UTF-8, the legacy
// single-byte Windows-1252. A file is decoded to UTF-8 for the diff and the merge
// and encoded back to its own encoding when it is saved.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace oc {

enum class TextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Windows1252 };

// "utf-8", "utf-8-bom", "utf-16le", "utf-16be", "windows-1252": the names the
// page shows.
std::string_view encodingName(TextEncoding enc);

struct DecodedText {
  TextEncoding encoding = TextEncoding::Utf8;
  std::string text;  // UTF-8, without the byte-order mark
};

// The encoding of `raw` and its text in UTF-8; none when the bytes are binary: a
// zero byte in the first `window` bytes (of the decoded text for UTF-16), UTF-16
// that is cut or holds a lone surrogate, or a UTF-8 mark before bytes that are
// not UTF-8.
std::optional<DecodedText> decodeText(std::string raw, size_t window);

// Only the encoding, from the same rules (the legacy encoding when the bytes are
// binary, which a save never meets: binary files are not loaded).
TextEncoding detectEncoding(std::string_view raw);

// `utf8` in `enc`, with the byte-order mark where the encoding has one. A
// character Windows-1252 cannot hold fails ("… ist in Windows-1252 nicht
// darstellbar") rather than being lost.
Result<std::string> encodeText(std::string_view utf8, TextEncoding enc);

// Whether all of `s` is valid UTF-8 (no surrogates, nothing above U+10FFFF).
bool validUtf8(std::string_view s);

}  // namespace oc
