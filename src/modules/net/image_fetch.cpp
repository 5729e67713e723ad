/*
 * Downloads one image into memory: collect gathers the body in a Sink up to maxBytes, checkPeer
 * refuses private peers before every connection, and after the transfer the status code and
 * Content-Type decide whether the bytes are copied into a malloc'd buffer. Every failure writes a
 * text into out->error and answers 1; success answers 0, and the caller releases the buffer with
 * oc_net_image_free.
 */
#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "modules/net/image_fetch_abi.h"

namespace {

struct Sink {
  std::string data;
  size_t max = 0;
  bool tooLarge = false;
};

// Example: max 1000, 900 held, a piece of 200 gives 1100 > 1000 and is refused whole. Returning
// less than len makes curl end with a write error; maxBytes 0 refuses any non-empty body.
size_t collect(char* ptr, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  if (sink->data.size() + len > sink->max) {
    sink->tooLarge = true;
    return 0;  // ends the transfer
  }
  sink->data.append(ptr, len);
  return len;
}

// The same test as oc_net::privateAddress: true for loopback, private, link-local, shared,
// unspecified and multicast addresses; IPv4 mapped into IPv6 is checked as IPv4.
bool privateAddress(const char* ip) {
  unsigned char a[16];
  if (inet_pton(AF_INET, ip, a) == 1) {
    return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) ||
           (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) || (a[0] == 100 && (a[1] & 0xC0) == 64) ||
           a[0] >= 224;
  }
  if (inet_pton(AF_INET6, ip, a) == 1) {
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char unspecified[16] = {};
    bool mapped = std::memcmp(a, "\0\0\0\0\0\0\0\0\0\0\xff\xff", 12) == 0;
    if (mapped) {
      char v4[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, a + 12, v4, sizeof v4);
      return privateAddress(v4);
    }
    return std::memcmp(a, loopback, 16) == 0 || std::memcmp(a, unspecified, 16) == 0 || (a[0] & 0xFE) == 0xFC ||
           (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) || a[0] == 0xFF;
  }
  return true;  // not an address we understand: refused
}

// Runs for every connection (also after a redirect) before the request is sent.
int checkPeer(void*, char* ip, char*, int, int) {
  // Aborting here makes curl end with CURLE_ABORTED_BY_CALLBACK, which the caller turns into its
  // "address not allowed" text.
  return privateAddress(ip) ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

// snprintf cuts the text to the size of `error` and terminates it; answering 1 lets callers write
// `return failWith(...)`.
int failWith(OcFetchedImage* out, const std::string& text) {
  std::snprintf(out->error, sizeof out->error, "%s", text.c_str());
  return 1;
}

}  // namespace

extern "C" {

int oc_net_fetch_image(const char* url, size_t maxBytes, long timeoutSeconds, OcFetchedImage* out) {
  *out = OcFetchedImage{};
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return failWith(out, "HTTP nicht verfügbar");
  Sink sink;
  sink.max = maxBytes;
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
  // In whole seconds; curl treats 0 as no limit.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Refuses early when the announced length is too big; collect covers answers without a length.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, checkPeer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "OrlithCommander");
  // No cookies, no credentials from files: the request carries nothing of the user.
  curl_easy_setopt(curl, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  char* type = nullptr;
  // The Content-Type text belongs to the handle, so it is copied into `mime` before
  // curl_easy_cleanup.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  std::string mime = type ? type : "";
  curl_easy_cleanup(curl);
  // tooLarge is checked before rc, because collect's refusal shows up as an ordinary write error.
  if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) return failWith(out, "Bild zu groß");
  if (rc == CURLE_ABORTED_BY_CALLBACK) return failWith(out, "Adresse nicht erlaubt");
  if (rc != CURLE_OK) return failWith(out, curl_easy_strerror(rc));
  // Only 200 counts: other success codes and a missing status (0) are refused.
  if (status != 200) return failWith(out, "HTTP " + std::to_string(status));
  // "Image/PNG; q=1" becomes "image/png". The length check keeps the type and its terminating zero
  // inside the 96-byte field.
  if (auto semi = mime.find(';'); semi != std::string::npos) mime.resize(semi);
  while (!mime.empty() && mime.back() == ' ') mime.pop_back();
  for (char& c : mime) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (mime.rfind("image/", 0) != 0 || mime.size() >= sizeof out->mime) return failWith(out, "kein Bild: " + mime);
  std::snprintf(out->mime, sizeof out->mime, "%s", mime.c_str());
  out->size = sink.data.size();
  // An empty body still gets a one-byte buffer, so data is never null on success.
  out->data = static_cast<unsigned char*>(std::malloc(out->size ? out->size : 1));
  if (!out->data) return failWith(out, "kein Speicher");
  std::memcpy(out->data, sink.data.data(), out->size);
  return 0;
}

// Leaves the struct empty, so a second call frees only a null pointer.
void oc_net_image_free(OcFetchedImage* img) {
  if (!img) return;
  std::free(img->data);
  img->data = nullptr;
  img->size = 0;
}

}  // extern "C"
