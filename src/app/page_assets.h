// The built page, compiled into the executable so the binary alone is the program.
#pragma once

#include <cstddef>
#include <string_view>

namespace oc {

struct PageAsset {
  std::string_view path;  // relative to the page root, "index.html", "assets/index-1a2b.js"
  std::string_view mime;
  std::string_view data;
};

// The asset at `path` (a leading "/" is ignored; "" means index.html), or null.
const PageAsset* findPageAsset(std::string_view path);

}  // namespace oc
