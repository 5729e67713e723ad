// Small helpers for the media tests: images made with the vips command-line tool,
// a PNG that declares a huge size in a few bytes, and the bridge as the page
// calls it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "api/bindings.h"
#include "core/json.h"
#include "support/sshd.h"

namespace oc::testing {

// Runs `vips <args>` (for example "black /x/a.png 100 50"); fails the test when it fails.
inline void vips(const std::string& args) { ASSERT_EQ(run("vips " + args + " >/dev/null 2>&1"), 0) << "vips " << args; }

// Width and height of a JPEG from its SOF marker; {0, 0} when there is none.
inline std::pair<int, int> jpegSize(const std::string& b) {
  size_t i = 2;
  while (i + 9 < b.size()) {
    if (uint8_t(b[i]) != 0xFF) return {0, 0};
    uint8_t marker = uint8_t(b[i + 1]);
    size_t len = (uint8_t(b[i + 2]) << 8) | uint8_t(b[i + 3]);
    if (marker >= 0xC0 && marker <= 0xC3)
      return {(uint8_t(b[i + 7]) << 8) | uint8_t(b[i + 8]), (uint8_t(b[i + 5]) << 8) | uint8_t(b[i + 6])};
    i += 2 + len;
  }
  return {0, 0};
}

// The bytes behind a "data:<mime>;base64," URL.
std::string decodeDataUrl(const std::string& url, std::string* mime = nullptr);

// A valid PNG whose header declares width × height pixels, with a tiny image body.
std::string pngDeclaring(uint32_t width, uint32_t height);

// The registry with every binding over one App, called the way the page calls it.
class Bridge {
 public:
  Bridge() : app_(events_) { registerAllBindings(registry_, app_); }
  // The result, or {"callError": text}.
  Json call(const std::string& method, const Json& args) {
    CallOutcome out = registry_.call(method, args);
    if (!out.ok) return Json{{"callError", out.text}};
    return out.text.empty() ? Json() : *parseJson(out.text);
  }
  App& app() { return app_; }

 private:
  EventHub events_;
  App app_;
  Registry registry_;
};

// A FileEntry as a listing gives it, for `path` on the local disk.
Json localRow(const std::string& path);

}  // namespace oc::testing
