#include "core/fileio.h"

#include <atomic>

#include "core/ids.h"
#include "core/system.h"
#include "core/text.h"

namespace oc {
namespace {

constexpr size_t kMaxNameBytes = 255;
constexpr std::string_view kTempInfix = ".oc-";
constexpr size_t kRandomHex = 16;

}  // namespace

bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Error aboutTarget(Error e, const std::string& temp, const std::string& target) {
  if (temp.empty()) return e;
  for (size_t at = e.message.find(temp); at != std::string::npos; at = e.message.find(temp, at + target.size()))
    e.message.replace(at, temp.size(), target);
  return e;
}

std::string tempSiblingName(std::string_view name) {
  unsigned char bytes[kRandomHex / 2] = {};
  if (!randomBytes(bytes, sizeof bytes)) {
    // Without the random source a counter keeps names apart within this process;
    // the file is created exclusively, so a clash could only fail, never mix.
    static std::atomic<uint64_t> counter{0};
    uint64_t n = counter++ ^ (static_cast<uint64_t>(processNumber()) << 32);
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(n >> (8 * i));
  }
  static const char* hex = "0123456789abcdef";
  std::string suffix(kTempInfix);
  for (unsigned char b : bytes) {
    suffix += hex[b >> 4];
    suffix += hex[b & 15];
  }
  std::string stem = cutUtf8(name, kMaxNameBytes - 1 - suffix.size());
  // Whatever the caller passed, the result stays one element of the same folder.
  for (char& c : stem)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return "." + stem + suffix;
}

bool isTempSiblingName(std::string_view name) {
  const size_t tail = kTempInfix.size() + kRandomHex;
  if (name.size() < 2 + tail || name.front() != '.') return false;
  if (name.substr(name.size() - tail, kTempInfix.size()) != kTempInfix) return false;
  for (char c : name.substr(name.size() - kRandomHex))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace oc
