/*
 * Fetches a picture for a Markdown document as a data URL: only http and https pass, the request
 * gets 20 seconds, a body cap of kRemoteImageLimit and public hosts only, and only a 200 answer
 * typed "image/…" that fits the pixel limit is encoded.
 */
#include "media/remoteimage.h"

#include <cctype>

#include "media/render.h"
#include "net/http.h"

namespace oc {

Result<std::string> fetchRemoteImage(const std::string& url) {
  std::string lower = url.substr(0, 8);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return fail("nur http- und https-Adressen");
  net::HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(20);
  request.maxBody = kRemoteImageLimit;
  request.publicOnly = true;
  OC_ASSIGN_OR_RETURN(auto answer, net::httpRequest(request));
  if (answer.status != 200) return fail("HTTP " + std::to_string(answer.status));
  std::string mime = answer.header("content-type");
  if (auto semi = mime.find(';'); semi != std::string::npos) mime.resize(semi);
  while (!mime.empty() && mime.back() == ' ') mime.pop_back();
  for (char& c : mime) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (!mime.starts_with("image/")) return fail("kein Bild: " + mime);
  OC_TRY(checkPixelLimit(answer.body, mime));
  return dataUrl(mime, answer.body);
}

}  // namespace oc
