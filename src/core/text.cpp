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
  if ((static_cast<unsigned char>(text[end - back]) & 0xC0) == 0xC0) end -= back;
  return std::string(text.substr(0, end));
}

std::string trimSpace(std::string_view text) {
  const char* ws = " \t\r\n\v\f";
  size_t b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(ws);
  return std::string(text.substr(b, e - b + 1));
}

}  // namespace oc
