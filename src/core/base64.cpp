/*
 * Encodes bytes as padded standard Base64 and decodes it back, accepting only text in that exact
 * form. Encoding packs each three bytes into a 24-bit word and writes it as four six-bit letters.
 * Decoding reverses this through a lookup table built at compile time from the same alphabet, so
 * both directions agree on every letter.
 */
#include "core/base64.h"

#include <array>
#include <cstdint>

namespace oc {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reverse table: every byte maps to -1 except the 64 alphabet letters, which map to their index;
// '=' also stays -1, so the decoder handles padding on its own.
constexpr std::array<int8_t, 256> kValues = [] {
  std::array<int8_t, 256> v{};
  v.fill(-1);
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return v;
}();

std::unexpected<Error> badByte(size_t at) {
  return fail("ungültige Base64-Daten an Byte " + std::to_string(at), ErrCode::BadArgument);
}

}  // namespace

void appendBase64(std::string& out, std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t start = out.size();
  // The output grows by whole groups of four, rounded up: 5 input bytes take (5+2)/3*4 = 8
  // characters.
  out.resize(start + (n + 2) / 3 * 4);
  char* o = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t w = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    *o++ = kAlphabet[w >> 18];
    *o++ = kAlphabet[(w >> 12) & 63];
    *o++ = kAlphabet[(w >> 6) & 63];
    *o++ = kAlphabet[w & 63];
  }
  // One leftover byte gives two letters and "==", two leftover bytes give three letters and "=".
  if (size_t rest = n - i) {
    uint32_t w = uint32_t(in[i]) << 16;
    if (rest == 2) w |= uint32_t(in[i + 1]) << 8;
    *o++ = kAlphabet[w >> 18];
    *o++ = kAlphabet[(w >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(w >> 6) & 63] : '=';
    *o++ = '=';
  }
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  appendBase64(out, bytes);
  return out;
}

Result<std::string> base64Decode(std::string_view text) {
  // A length that is not a multiple of four is reported at the start of the incomplete group: a
  // length of 10 names byte 8.
  if (text.size() % 4 != 0) return badByte(text.size() / 4 * 4);
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      // '=' counts as padding only in the last group and only in its third or fourth place;
      // anywhere else it falls through to the table and is rejected.
      if (c == '=' && last && k >= 2) {
        // Padding only at the very end: "xx==" or "xxx=".
        if (k == 2 && text[i + 3] != '=') return badByte(i + 2);
        ++pad;
        v[k] = 0;
        continue;
      }
      // A nonzero pad here means a letter follows '=', as in "xx=x", which is rejected.
      if (pad > 0 || kValues[c] < 0) return badByte(i + k);
      v[k] = kValues[c];
    }
    uint32_t w = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    // The bits a padded group leaves over must be zero, so every text has one meaning.
    if ((pad == 1 && (w & 0xFF)) || (pad == 2 && (w & 0xFFFF))) return badByte(i + 3 - pad);
    // One '=' drops the last of the three bytes, and "==" drops the last two.
    out += static_cast<char>(w >> 16);
    if (pad < 2) out += static_cast<char>((w >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(w & 0xFF);
  }
  return out;
}

}  // namespace oc
