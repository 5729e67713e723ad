// The plain-C contract between liborlith (src/net/http.cpp) and the HTTP module
// (orlith-net.so, libcurl). Only C types cross it, so either side can be rebuilt
// alone and the module needs nothing of liborlith.
#pragma once

#include <stddef.h>

extern "C" {

struct OcHttpRequest {
  const char* method;            // "GET", "POST", ...
  const char* url;               // http:// or https:// only
  const char* const* headers;    // "Name: value" lines
  size_t headerCount;
  const char* body;              // request body (may be null when bodyLen is 0)
  size_t bodyLen;
  long timeoutMs;                // overall limit for the whole exchange, > 0
  long long maxBody;             // largest body accepted, in bytes; < 0 means no cap
  int followRedirects;           // non-zero: follow up to 5 redirects (http/https only)
  int publicOnly;                // non-zero: refuse servers on loopback, private or link-local addresses
};

struct OcHttpCallbacks {
  void* ctx;
  // Every header line of the final answer, without the line end; a new status line
  // (after a redirect or a 100 Continue) is announced by `restart`.
  void (*restart)(void* ctx);
  void (*header)(void* ctx, const char* line, size_t len);
  // A piece of the body; a non-zero answer stops the transfer (OC_HTTP_STOPPED).
  int (*body)(void* ctx, const char* data, size_t len);
  // Asked about once a second and between pieces; non-zero stops the transfer.
  int (*stop)(void* ctx);
};

enum {
  OC_HTTP_OK = 0,
  OC_HTTP_CONNECT = 1,   // name lookup or connection failed
  OC_HTTP_TIMEOUT = 2,   // the overall limit passed
  OC_HTTP_TOO_LARGE = 3, // the body passed maxBody
  OC_HTTP_STOPPED = 4,   // a callback asked to stop
  OC_HTTP_TLS = 5,       // certificate or TLS handshake failure
  OC_HTTP_OTHER = 6,     // bad address, protocol error, ...
  OC_HTTP_REFUSED = 7,   // publicOnly and the server's address is not public
};

// Runs one exchange. Returns one of the OC_HTTP_ codes; on OC_HTTP_OK *status holds
// the answer's status code. On failure `err` receives libcurl's text (terminated,
// cut to errLen).
typedef int OcHttpPerformFn(const OcHttpRequest* req, const OcHttpCallbacks* cb, long* status, char* err,
                            size_t errLen);
int orlithHttpPerform(const OcHttpRequest* req, const OcHttpCallbacks* cb, long* status, char* err, size_t errLen);
}
