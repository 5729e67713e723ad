/*
 * Wraps utf8proc for normalisation, case folding and validation, and adds byte-level helpers for
 * cutting, trimming, encoding code points and reading zip names. mapUtf8 is the single path into
 * utf8proc_map for toNFC and foldCase. zipNameToUtf8 first asks isValidUtf8, then builds its text
 * with appendUtf8 from a code page 437 table. Invalid input comes back as it was given rather than
 * being reported.
 */
#include "core/text.h"

#include <utf8proc.h>

#include <cstdlib>

namespace oc {
namespace {

std::string mapUtf8(std::string_view text, int options) {
  if (text.empty()) return {};
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                    static_cast<utf8proc_ssize_t>(text.size()), &out,
                                    static_cast<utf8proc_option_t>(options));
  if (n < 0) return std::string(text);  // not UTF-8: the bytes are the identity
  std::string result(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  // utf8proc_map allocates its result with malloc, so it is released with free once it has been
  // copied.
  std::free(out);
  return result;
}

}  // namespace

std::string toNFC(std::string_view text) { return mapUtf8(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE); }

std::string foldCase(std::string_view text) {
  return mapUtf8(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
}

std::string cutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t end = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the cut sequence;
  // a sequence has at most three, so more are not UTF-8 and are cut as bytes.
  size_t back = 0;
  while (back < 3 && end > back && (static_cast<unsigned char>(text[end - back]) & 0xC0) == 0x80) ++back;
  // Example: "aé" (61 C3 A9) with maxBytes 2: text[2] is A9, so back is 1; text[1] is the lead
  // byte C3, so end drops to 1 and the result is "a". With maxBytes 0 the loop never runs and ""
  // comes back.
  if ((static_cast<unsigned char>(text[end - back]) & 0xC0) == 0xC0) end -= back;
  return std::string(text.substr(0, end));
}

std::string trimSpace(std::string_view text) {
  const char* ws = " \t\r\n\v\f";
  size_t b = text.find_first_not_of(ws);
  // Empty or all-white-space text has no other character, so "" is returned.
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(ws);
  return std::string(text.substr(b, e - b + 1));
}

bool isValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // Empty text passes. utf8proc_iterate returns a negative length for a malformed sequence.
    if (n <= 0 || cp < 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

namespace {

// The upper half of code page 437, as Unicode code points.
constexpr char16_t kCp437High[128] = {
0x00C7,0x00FC,0x00E9,0x00E2,0x00E4,0x00E0,0x00E5,0x00E7,0x00EA,0x00EB,0x00E8,0x00EF,0x00EE,0x00EC,0x00C4,0x00C5,
0x00C9,0x00E6,0x00C6,0x00F4,0x00F6,0x00F2,0x00FB,0x00F9,0x00FF,0x00D6,0x00DC,0x00A2,0x00A3,0x00A5,0x20A7,0x0192,
0x00E1,0x00ED,0x00F3,0x00FA,0x00F1,0x00D1,0x00AA,0x00BA,0x00BF,0x2310,0x00AC,0x00BD,0x00BC,0x00A1,0x00AB,0x00BB,
0x2591,0x2592,0x2593,0x2502,0x2524,0x2561,0x2562,0x2556,0x2555,0x2563,0x2551,0x2557,0x255D,0x255C,0x255B,0x2510,
0x2514,0x2534,0x252C,0x251C,0x2500,0x253C,0x255E,0x255F,0x255A,0x2554,0x2569,0x2566,0x2560,0x2550,0x256C,0x2567,
0x2568,0x2564,0x2565,0x2559,0x2558,0x2552,0x2553,0x256B,0x256A,0x2518,0x250C,0x2588,0x2584,0x258C,0x2590,0x2580,
0x03B1,0x00DF,0x0393,0x03C0,0x03A3,0x03C3,0x00B5,0x03C4,0x03A6,0x0398,0x03A9,0x03B4,0x221E,0x03C6,0x03B5,0x2229,
0x2261,0x00B1,0x2265,0x2264,0x2320,0x2321,0x00F7,0x2248,0x00B0,0x2219,0x00B7,0x221A,0x207F,0x00B2,0x25A0,0x00A0};


}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Example: U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string zipNameToUtf8(std::string_view raw) {
  if (isValidUtf8(raw)) return std::string(raw);
  std::string out;
  out.reserve(raw.size() * 2);
  // A name that fails the check is converted whole. Every byte of 0x80 or more, even one inside a
  // valid sequence, becomes the table entry at its value minus 0x80. Lower bytes stay as they are.
  for (unsigned char c : raw) appendUtf8(out, c < 0x80 ? c : kCp437High[c - 0x80]);
  return out;
}

}  // namespace oc
