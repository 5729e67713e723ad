#include "app/page_assets.h"

namespace oc {

// Filled in by the build from the page's output folder.
extern const PageAsset kPageAssets[];
extern const size_t kPageAssetCount;

const PageAsset* findPageAsset(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  for (size_t i = 0; i < kPageAssetCount; ++i)
    if (kPageAssets[i].path == path) return &kPageAssets[i];
  return nullptr;
}

}  // namespace oc
