// The net module's picture download (orlith-net.so), for remote images in Markdown
// that the user chose to see: plain C types only.
#pragma once

#include <cstddef>

extern "C" {

struct OcFetchedImage {
  unsigned char* data;  // owned by the module: free with oc_net_image_free
  size_t size;
  char mime[96];        // the server's Content-Type, parameters cut off
  char error[256];      // set when the call answers non-zero
};

// Downloads `url` (http or https only, at most 3 redirects within them) when it
// answers 200 with an image type, at most `maxBytes` bytes, within `timeoutSeconds`.
// Servers on loopback, private or link-local addresses are refused, so a document
// cannot make the program probe the machine or its network. Answers 0 on success.
typedef int OcNetFetchImageFn(const char* url, size_t maxBytes, long timeoutSeconds, OcFetchedImage* out);
int oc_net_fetch_image(const char* url, size_t maxBytes, long timeoutSeconds, OcFetchedImage* out);

typedef void OcNetImageFreeFn(OcFetchedImage* img);
void oc_net_image_free(OcFetchedImage* img);
}
