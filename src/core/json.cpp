#include "core/json.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "core/text.h"

namespace oc {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte there
// does not begin one (overlong forms, surrogates and values past U+10FFFF are invalid).
size_t utf8SequenceLength(std::string_view s, size_t i) {
  // Reads a byte as unsigned so the range tests below compare values from 0x80 to 0xFF correctly.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  // Lead bytes C0 and C1 could only start overlong two-byte forms and are left out; lead bytes
  // from F5 up would pass U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the view is invalid.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    // Each continuation byte must have the form 10xxxxxx and adds six bits.
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // E0 80 80 decodes to 0 and is refused as overlong; ED A0 80 decodes to 0xD800 and is refused as
  // a surrogate.
  if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return n;
}

// Reads into either value type (see json.h); J is Json or WireJson.
template <class J>
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // The whole input must be one value with only whitespace after it; "1 2" fails at the 2.
  Result<J> document() {
    OC_ASSIGN_OR_RETURN(J v, value(0));
    skipSpace();
    if (pos_ != s_.size()) return error("unerwartete Zeichen nach dem Wert");
    return v;
  }

 private:
  static constexpr int kMaxDepth = 512;

  std::unexpected<Error> error(const char* what) const {
    return fail(std::string("ungültiges JSON an Position ") + std::to_string(pos_) + ": " + what);
  }

  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Result<J> value(int depth) {
    // Each nested array or object adds one level, so nesting deeper than kMaxDepth ends in an
    // error instead of exhausting the stack.
    if (depth > kMaxDepth) return error("zu tief verschachtelt");
    skipSpace();
    if (pos_ >= s_.size()) return error("Wert fehlt");
    char c = s_[pos_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') {
      OC_ASSIGN_OR_RETURN(std::string str, string());
      return J(std::move(str));
    }
    // Only the word itself is matched, so "truex" reads true and then fails on the x in the
    // caller.
    if (literal("true")) return J(true);
    if (literal("false")) return J(false);
    if (literal("null")) return J(nullptr);
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    return error("unerwartetes Zeichen");
  }

  // Where each key of an ordered object sits, once the object is large enough
  // that looking keys up one by one would make reading it quadratic.
  using KeyIndex = std::unordered_map<std::string, size_t>;
  // Objects with fewer members are searched linearly.
  static constexpr size_t kIndexFrom = 32;

  // Adds a member; a repeated key keeps its first place and takes the new value.
  static void put(J& obj, KeyIndex& index, std::string key, J v) {
    if constexpr (std::is_same_v<J, Json>) {
      // The ordered map is a vector underneath; its own [] looks keys up.
      auto& items = static_cast<typename J::object_t::Container&>(obj.template get_ref<typename J::object_t&>());
      if (items.size() < kIndexFrom) {
        for (auto& item : items)
          if (item.first == key) {
            item.second = std::move(v);
            return;
          }
      } else {
        // The index is filled once, with every member present when the object reaches kIndexFrom;
        // after that each new key enters it with the position it is about to take.
        if (index.empty())
          for (size_t i = 0; i < items.size(); ++i) index.emplace(items[i].first, i);
        // For {"a":1,"b":2,"a":3} the object ends as a:3, b:2, in that order.
        auto [it, added] = index.emplace(key, items.size());
        if (!added) {
          items[it->second].second = std::move(v);
          return;
        }
      }
      items.emplace_back(std::move(key), std::move(v));
    } else {
      obj[std::move(key)] = std::move(v);
    }
  }

  Result<J> object(int depth) {
    ++pos_;
    J obj = J::object();
    KeyIndex keys;
    skipSpace();
    // An empty object is handled before the loop, which then demands a key after every '{' or ',';
    // so {"a":1,} fails with the key error.
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return obj;
    }
    for (;;) {
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '"') return error("Schlüssel erwartet");
      OC_ASSIGN_OR_RETURN(std::string key, string());
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ':') return error("':' erwartet");
      ++pos_;
      OC_ASSIGN_OR_RETURN(J v, value(depth + 1));
      put(obj, keys, std::move(key), std::move(v));
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return obj;
      }
      return error("',' oder '}' erwartet");
    }
  }

  Result<J> array(int depth) {
    ++pos_;
    J arr = J::array();
    skipSpace();
    // The same holds for arrays: in [1,] value() meets ']' and fails.
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return arr;
    }
    for (;;) {
      OC_ASSIGN_OR_RETURN(J v, value(depth + 1));
      arr.push_back(std::move(v));
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        return arr;
      }
      return error("',' oder ']' erwartet");
    }
  }

  Result<J> number() {
    size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    bool isFloat = false;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c >= '0' && c <= '9') {
        ++pos_;
      } else if (c == '.' || c == 'e' || c == 'E' || c == '+' || (c == '-' && pos_ > start)) {
        isFloat = true;
        ++pos_;
      } else {
        break;
      }
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + pos_;
    // Integers try int64, then uint64, then fall back to double: 18446744073709551615 becomes
    // unsigned, and 99999999999999999999 becomes the double 1e20.
    if (!isFloat) {
      int64_t i = 0;
      auto [p, ec] = std::from_chars(first, last, i);
      if (ec == std::errc() && p == last) return J(i);
      uint64_t u = 0;
      auto [pu, ecu] = std::from_chars(first, last, u);
      if (ecu == std::errc() && pu == last) return J(u);
    }
    double d = 0;
    auto [p, ec] = std::from_chars(first, last, d);
    // from_chars must consume the whole scanned run; "1-2" scans as one run and fails here.
    if (ec != std::errc() || p != last) return error("ungültige Zahl");
    return J(d);
  }

  Result<uint32_t> hex4() {
    if (pos_ + 4 > s_.size()) return error("unvollständige \\u-Folge");
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return error("ungültige \\u-Folge");
    }
    return v;
  }

  Result<std::string> string() {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      size_t run = pos_;
      while (run < s_.size() && s_[run] != '"' && s_[run] != '\\' && static_cast<unsigned char>(s_[run]) >= 0x20) ++run;
      out.append(s_.data() + pos_, run - pos_);
      pos_ = run;
      if (pos_ >= s_.size()) return error("Zeichenkette nicht abgeschlossen");
      char c = s_[pos_++];
      if (c == '"') return out;
      // A raw byte below 0x20 inside a string is refused; it must come as an escape.
      if (c != '\\') return error("Steuerzeichen in Zeichenkette");
      if (pos_ >= s_.size()) return error("Zeichenkette nicht abgeschlossen");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          OC_ASSIGN_OR_RETURN(uint32_t cp, hex4());
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
            size_t save = pos_;
            pos_ += 2;
            OC_ASSIGN_OR_RETURN(uint32_t low, hex4());
            if (low >= 0xDC00 && low <= 0xDFFF) {
              appendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
              break;
            }
            // Not a low surrogate: this backs up so the second escape is read on its own on the
            // next pass, and the high half alone becomes U+FFFD.
            pos_ = save;
          }
          if (cp >= 0xDC80 && cp <= 0xDCFF) {
            out += static_cast<char>(cp - 0xDC00);  // a raw byte of a non-UTF-8 name
          } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // Any other lone surrogate has no UTF-8 form and is replaced.
            appendUtf8(out, 0xFFFD);
          } else {
            appendUtf8(out, cp);
          }
          break;
        }
        default:
          return error("ungültige Escape-Folge");
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
};

void newline(std::string& out, int indent, int level) {
  out += '\n';
  // Writes indent * level spaces; indent 2 at level 2 gives four.
  out.append(static_cast<size_t>(indent * level), ' ');
}

}  // namespace

Result<Json> parseJson(std::string_view text) { return Reader<Json>(text).document(); }
Result<WireJson> parseWireJson(std::string_view text) { return Reader<WireJson>(text).document(); }

size_t jsonPlainPrefix(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  // The word test needs the string's first byte in the lowest bits, which holds only on
  // little-endian machines; elsewhere the byte loop does all the work.
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time. Each test marks the high bit of the bytes it hits; a
    // borrow can only mark bytes above a true hit, so the lowest mark is exact.
    constexpr uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      // For a byte below 0x80, subtracting 0x20 sets its high bit exactly when it was below 0x20;
      // & ~w drops bytes whose own high bit was set, which w catches below.
      const uint64_t control = (w - ones * 0x20) & ~w;  // below 0x20
      // XOR turns each quote byte into zero, the only value whose high bit survives (q - ones) &
      // ~q without a borrow; the backslash test works the same way.
      const uint64_t q = w ^ (ones * '"'), quote = (q - ones) & ~q;
      const uint64_t b = w ^ (ones * '\\'), backslash = (b - ones) & ~b;
      const uint64_t hit = (control | quote | backslash | w) & high;  // w: 0x80 and above
      // With a quote in the third byte the lowest mark is bit 23, and 23 >> 3 gives index 2.
      if (hit) return i + static_cast<size_t>(std::countr_zero(hit) >> 3);
    }
  }
  // Handles the tail shorter than eight bytes, or every byte on big-endian machines.
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
  }
  return i;
}

char* writeJsonEscaped(char* out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  size_t i = 0;
  while (i < s.size()) {
    // The plain run at the front of the rest is copied unchanged.
    const size_t run = jsonPlainPrefix(s.substr(i));
    std::memcpy(out, s.data() + i, run);
    out += run;
    i += run;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    char esc = 0;
    switch (c) {
      case '"': esc = '"'; break;
      case '\\': esc = '\\'; break;
      case '\n': esc = 'n'; break;
      case '\r': esc = 'r'; break;
      case '\t': esc = 't'; break;
      case '\b': esc = 'b'; break;
      case '\f': esc = 'f'; break;
      default: break;
    }
    if (esc) {
      *out++ = '\\';
      *out++ = esc;
      ++i;
      continue;
    }
    const size_t n = c < 0x20 ? 0 : utf8SequenceLength(s, i);
    if (n == 0) {
      // A control character as \u00XX, a byte outside valid UTF-8 as \udcXX.
      std::memcpy(out, c < 0x20 ? "\\u00" : "\\udc", 4);
      out[4] = hex[c >> 4];
      out[5] = hex[c & 15];
      out += 6;
      ++i;
    } else {
      std::memcpy(out, s.data() + i, n);
      out += n;
      i += n;
    }
  }
  return out;
}

void appendJsonString(std::string& out, std::string_view s) {
  const size_t at = out.size();
  const size_t plain = jsonPlainPrefix(s);
  // Nothing to escape, so the exact size is known: appending "ab" to "x" gives a total of 5, with
  // quotes at 1 and 4.
  if (plain == s.size()) {
    const size_t total = at + s.size() + 2;
    out.resize_and_overwrite(total, [&](char* p, size_t) {  // the room given may be larger
      p[at] = '"';
      if (!s.empty()) std::memcpy(p + at + 1, s.data(), s.size());  // an empty view may hold no pointer
      p[total - 1] = '"';
      return total;
    });
    return;
  }
  // Otherwise room for the worst case is claimed, and the callback returns the length actually
  // written, which shrinks the string to it.
  out.resize_and_overwrite(at + plain + jsonEscapedBound(s.size() - plain) + 2, [&](char* p, size_t) {
    char* w = p + at;
    *w++ = '"';
    std::memcpy(w, s.data(), plain);
    w = writeJsonEscaped(w + plain, s.substr(plain));
    *w++ = '"';
    return static_cast<size_t>(w - p);
  });
}

namespace {

template <class J>
void appendValue(std::string& out, const J& v, int indent, int level) {
  using value_t = nlohmann::detail::value_t;
  // An indent below 0 writes everything on one line; from 0 up, each element goes on its own line,
  // indented by indent spaces per level.
  switch (v.type()) {
    case value_t::null:
    case value_t::discarded:
      out += "null";
      return;
    case value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case value_t::number_integer:
      out += std::to_string(v.template get<int64_t>());
      return;
    case value_t::number_unsigned:
      out += std::to_string(v.template get<uint64_t>());
      return;
    case value_t::number_float:
      out += v.dump();  // the library's shortest round-trip form
      return;
    case value_t::string:
      appendJsonString(out, v.template get_ref<const std::string&>());
      return;
    // Binary values, like discarded ones, are written as null.
    case value_t::binary:
      out += "null";
      return;
    case value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        // With indent 2, {"a":[1]} prints five lines: the brace, the key with its bracket at 2
        // spaces, 1 at 4, the closing bracket at 2, and the closing brace at 0.
        if (indent >= 0) newline(out, indent, level + 1);
        appendValue(out, item, indent, level + 1);
      }
      if (indent >= 0) newline(out, indent, level);
      out += ']';
      return;
    }
    case value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) newline(out, indent, level + 1);
        appendJsonString(out, it.key());
        // The space after the colon appears only in indented output.
        out += indent >= 0 ? ": " : ":";
        appendValue(out, it.value(), indent, level + 1);
      }
      if (indent >= 0) newline(out, indent, level);
      out += '}';
      return;
    }
  }
}

}  // namespace

void appendJson(std::string& out, const Json& v, int indent, int level) { appendValue(out, v, indent, level); }
void appendJson(std::string& out, const WireJson& v, int indent, int level) { appendValue(out, v, indent, level); }

// Starts at level 0, so the top value carries no leading indentation.
std::string dumpJson(const Json& value, int indent) {
  std::string out;
  appendJson(out, value, indent, 0);
  return out;
}

}  // namespace oc
