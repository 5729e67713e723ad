#include "media/remoteimage.h"

#include <cctype>

#include "core/module.h"
#include "media/render.h"
#include "modules/net/image_fetch_abi.h"

namespace oc {

Result<std::string> fetchRemoteImage(const std::string& url) {
  std::string lower = url.substr(0, 8);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return fail("nur http- und https-Adressen");
  OC_ASSIGN_OR_RETURN(auto fetch, moduleFunction<OcNetFetchImageFn>("orlith-net.so", "oc_net_fetch_image"));
  OC_ASSIGN_OR_RETURN(auto release, moduleFunction<OcNetImageFreeFn>("orlith-net.so", "oc_net_image_free"));
  OcFetchedImage img{};
  if (fetch(url.c_str(), kRemoteImageLimit, 20, &img) != 0) return fail(std::string(img.error));
  std::string bytes(reinterpret_cast<const char*>(img.data), img.size);
  std::string mime = img.mime;
  release(&img);
  OC_TRY(checkPixelLimit(bytes));
  return dataUrl(mime, bytes);
}

}  // namespace oc
