/*
 * Converts raw file bytes to the UTF-8 text the program works on, and back. decodeText tries a
 * fixed order: UTF-8 mark, UTF-16 marks, plain UTF-8 if valid, else Windows-1252. It rejects a
 * zero byte in the first window bytes as binary, and detectEncoding uses the same order without
 * those binary checks. encodeText validates its UTF-8 before nextCodePoint reads it, and it fails
 * rather than drop a character Windows-1252 cannot hold.
 */
#include "compare/textenc.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/text.h"

namespace oc {
namespace {

// Windows-1252 at 0x80..0x9F; the five bytes it leaves open stand for the C1
// control of the same number, as browsers read them, so every byte comes back.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The code point at s[i] of valid UTF-8, and its length.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  // Precondition: s is valid UTF-8 at i, because nothing here checks the continuation bytes or the
  // end. The lead byte's mask keeps only its payload bits. For C3 A9, len is 2, cp starts at 0x03
  // and becomes (0x03 << 6) | 0x29 = 0xE9.
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return ++i, c;
  const int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t cp = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<size_t>(len);
  return cp;
}

// Fails on an odd byte count, on a high surrogate with no low one after it, and on a lone low
// surrogate. A zero unit fails only while fewer than window bytes of UTF-8 have been written, so
// the window is measured in decoded text.
std::optional<std::string> decodeUtf16(std::string_view raw, bool little, size_t window) {
  if (raw.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(raw.size() + raw.size() / 2);
  auto unit = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(raw[i]), b = static_cast<unsigned char>(raw[i + 1]);
    return little ? (b << 8 | a) : (a << 8 | b);
  };
  for (size_t i = 0; i < raw.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The pair needs bytes i..i+3; with no fourth byte the text was cut.
      if (i + 3 >= raw.size()) return std::nullopt;
      const char32_t lo = unit(i + 2);
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      // Example: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    if (c == 0 && out.size() < window) return std::nullopt;
    appendUtf8(out, c);
  }
  return out;
}

std::string decodeCp1252(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + raw.size() / 4);
  for (char ch : raw) {
    const auto b = static_cast<unsigned char>(ch);
    // Bytes 0xA0..0xFF become the code point of the same value, so this never fails and every byte
    // decodes.
    if (b < 0x80) out += ch;
    else appendUtf8(out, b < 0xA0 ? kCp1252High[b - 0x80] : char32_t{b});
  }
  return out;
}

bool zeroIn(std::string_view s, size_t window) { return std::memchr(s.data(), 0, std::min(s.size(), window)); }

}  // namespace

std::string_view encodingName(TextEncoding enc) {
  switch (enc) {
    case TextEncoding::Utf8: return "utf-8";
    case TextEncoding::Utf8Bom: return "utf-8-bom";
    case TextEncoding::Utf16LE: return "utf-16le";
    case TextEncoding::Utf16BE: return "utf-16be";
    case TextEncoding::Windows1252: return "windows-1252";
  }
  return "utf-8";
}

bool validUtf8(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // Plain ASCII, eight bytes a step: most text is.
    if constexpr (std::endian::native == std::endian::little) {
      while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        // Any byte with its high bit set stops the fast path at the start of this word; the byte
        // loop below then checks it.
        if (w & 0x8080808080808080ULL) break;
        i += 8;
      }
      if (i >= n) break;
    }
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    // The narrowed second-byte ranges refuse overlong forms (E0, F0), surrogates (ED) and code
    // points above U+10FFFF (F4). C0, C1 and F5..FF are never lead bytes.
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else return false;
    // A sequence cut short by the end of s is invalid.
    if (i + static_cast<size_t>(len) > n) return false;
    for (int k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(p[i + k]);
      if (cc < (k == 1 ? lo : 0x80) || cc > (k == 1 ? hi : 0xBF)) return false;
    }
    i += static_cast<size_t>(len);
  }
  return true;
}

std::optional<DecodedText> decodeText(std::string raw, size_t window) {
  const std::string_view v(raw);
  DecodedText out;
  // A UTF-8 mark before bytes that are not UTF-8 counts as binary, not as Windows-1252.
  if (v.starts_with("\xEF\xBB\xBF")) {
    raw.erase(0, 3);
    if (zeroIn(raw, window) || !validUtf8(raw)) return std::nullopt;
    out.encoding = TextEncoding::Utf8Bom;
    out.text = std::move(raw);
    return out;
  }
  if (v.starts_with("\xFF\xFE") || v.starts_with("\xFE\xFF")) {
    const bool little = v[0] == '\xFF';
    auto text = decodeUtf16(v.substr(2), little, window);
    if (!text) return std::nullopt;
    out.encoding = little ? TextEncoding::Utf16LE : TextEncoding::Utf16BE;
    out.text = std::move(*text);
    return out;
  }
  // Without a mark, valid UTF-8 keeps its bytes as they are. Anything else is read as
  // Windows-1252, which decodes any byte.
  if (zeroIn(raw, window)) return std::nullopt;
  if (validUtf8(raw)) {
    out.text = std::move(raw);
    return out;
  }
  out.encoding = TextEncoding::Windows1252;
  out.text = decodeCp1252(raw);
  return out;
}

TextEncoding detectEncoding(std::string_view raw) {
  if (raw.starts_with("\xEF\xBB\xBF")) return TextEncoding::Utf8Bom;
  if (raw.starts_with("\xFF\xFE")) return TextEncoding::Utf16LE;
  if (raw.starts_with("\xFE\xFF")) return TextEncoding::Utf16BE;
  return validUtf8(raw) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

Result<std::string> encodeText(std::string_view utf8, TextEncoding enc) {
  switch (enc) {
    // The UTF-8 forms are passed through without validation.
    case TextEncoding::Utf8: return std::string(utf8);
    case TextEncoding::Utf8Bom: return "\xEF\xBB\xBF" + std::string(utf8);
    default: break;
  }
  // The page hands in what it got from us, but a pasted line may hold anything.
  if (!validUtf8(utf8)) return fail("Text ist kein gültiges UTF-8", ErrCode::BadArgument);
  std::string out;
  if (enc == TextEncoding::Windows1252) {
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
      const char32_t c = nextCodePoint(utf8, i);
      if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        out += static_cast<char>(c);
        continue;
      }
      // Searches the 32-entry table one entry at a time; the index k found gives the byte 0x80 +
      // k, the inverse of decodeCp1252.
      size_t k = 0;
      while (k < kCp1252High.size() && kCp1252High[k] != c) ++k;
      if (k == kCp1252High.size()) {
        char buf[16];
        // For example, code point 0x4E2D is named U+4E2D in the error.
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
        return fail(std::string("Das Zeichen ") + buf + " ist in Windows-1252 nicht darstellbar", ErrCode::BadArgument);
      }
      out += static_cast<char>(0x80 + k);
    }
    return out;
  }
  const bool little = enc == TextEncoding::Utf16LE;
  out.reserve(2 + utf8.size() * 2);
  auto put = [&](char32_t u) {
    const char a = static_cast<char>(u >> 8), b = static_cast<char>(u & 0xFF);
    if (little) out += b, out += a;
    else out += a, out += b;
  };
  // The byte-order mark comes first, in the chosen byte order.
  put(0xFEFF);
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = nextCodePoint(utf8, i);
    // A code point above the basic plane is split in two: 0x1F600 gives 0xD800 + 0x3D = D83D and
    // 0xDC00 + 0x200 = DE00.
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

}  // namespace oc
