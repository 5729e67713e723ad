// HTTP(S) over libcurl for liborlith (see http_abi.h). One easy handle per exchange:
// exchanges are rare (an update check, an AI request), so there is nothing to share.
#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <string>

#include "modules/net/http_abi.h"
#include "modules/net/peer_address.h"

namespace {

// Per-call state that the four curl callbacks share through their user pointer. The three flags
// record why a callback stopped the transfer, because curl itself only reports a generic write or
// abort error, and orlithHttpPerform reads them before falling back to classify.
struct Exchange {
  const OcHttpRequest* req;
  const OcHttpCallbacks* cb;
  // Body bytes of the current answer only; onHeader sets it back to zero at each new status line,
  // so bodies of redirects do not count against maxBody.
  long long received = 0;
  bool tooLarge = false;
  bool stopped = false;
  bool refused = false;
};


// The piece is counted before it is handed on, so the piece that crosses the cap never reaches
// cb->body. Example: maxBody 100, received 90, a piece of 20 makes 110 > 100 and sets tooLarge;
// maxBody 0 refuses any non-empty body.
size_t onBody(char* data, size_t size, size_t n, void* p) {
  auto* x = static_cast<Exchange*>(p);
  size_t len = size * n;
  x->received += static_cast<long long>(len);
  if (x->req->maxBody >= 0 && x->received > x->req->maxBody) {
    x->tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Without a body callback the body is dropped, but it is still counted against maxBody.
  if (x->cb->body && x->cb->body(x->cb->ctx, data, len) != 0) {
    x->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return len;
}

// curl hands each header line with its CR/LF; those are cut off, and the blank line that ends the
// headers becomes empty and is not passed on. Status lines go to restart, not to header.
size_t onHeader(char* data, size_t size, size_t n, void* p) {
  auto* x = static_cast<Exchange*>(p);
  size_t len = size * n;
  size_t end = len;
  while (end > 0 && (data[end - 1] == '\n' || data[end - 1] == '\r')) --end;
  if (end >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    // The status line of a new answer: whatever came before belonged to a redirect.
    x->received = 0;
    if (x->cb->restart) x->cb->restart(x->cb->ctx);
  } else if (end > 0 && x->cb->header) {
    x->cb->header(x->cb->ctx, data, end);
  }
  return len;
}

// The byte counts are ignored: curl calls this only as a regular chance to poll cb->stop. A
// non-zero answer makes curl end with CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(p);
  if (x->cb->stop && x->cb->stop(x->cb->ctx) != 0) {
    x->stopped = true;
    return 1;
  }
  return 0;
}

// Runs for every connection (also after a redirect) before the request is sent.
int checkPeer(void* p, char* ip, char*, int, int) {
  // `ip` is the address curl actually connected to after name lookup, so a host name that resolves
  // to a private address is refused too.
  if (!oc_net::privateAddress(ip)) return CURL_PREREQFUNC_OK;
  static_cast<Exchange*>(p)->refused = true;
  return CURL_PREREQFUNC_ABORT;
}

// Always terminates within errLen. Example: errLen 4 and "timeout" leave "tim".
void copyError(char* err, size_t errLen, const char* text) {
  if (!err || errLen == 0) return;
  std::strncpy(err, text, errLen - 1);
  err[errLen - 1] = '\0';
}

// Used only when no Exchange flag explains the failure.
int classify(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return OC_HTTP_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return OC_HTTP_TIMEOUT;
    case CURLE_FILESIZE_EXCEEDED:
      return OC_HTTP_TOO_LARGE;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return OC_HTTP_TLS;
    case CURLE_ABORTED_BY_CALLBACK:
      return OC_HTTP_STOPPED;
    default:
      return OC_HTTP_OTHER;
  }
}

}  // namespace

extern "C" int orlithHttpPerform(const OcHttpRequest* req, const OcHttpCallbacks* cb, long* status, char* err,
                                 size_t errLen) {
  // curl_global_init must run before any handle is made; call_once runs it a single time even when
  // several threads start exchanges together.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // err starts empty, so a caller sees no stale text after success.
  copyError(err, errLen, "");
  *status = 0;

  CURL* curl = curl_easy_init();
  if (!curl) {
    copyError(err, errLen, "curl_easy_init failed");
    return OC_HTTP_OTHER;
  }
  // Lives on this stack frame for the whole curl_easy_perform, which is synchronous, so the
  // callbacks may keep &x.
  Exchange x{req, cb};
  char curlErr[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  // curl would wait for "100 Continue" before sending a larger body.
  headers = curl_slist_append(headers, "Expect:");
  for (size_t i = 0; i < req->headerCount; ++i) headers = curl_slist_append(headers, req->headers[i]);

  curl_easy_setopt(curl, CURLOPT_URL, req->url);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlErr);
  // Without this, curl may use signals for name-lookup timeouts, which does not work in a program
  // with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // A limit of zero or less falls back to 30 seconds.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, req->timeoutMs > 0 ? req->timeoutMs : 30000L);
  // An empty string offers every encoding curl can decode; the callbacks then see decoded bytes,
  // so maxBody limits the decoded size.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (req->followRedirects) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  }
  // Lets curl refuse an answer whose announced length is already too big (CURLE_FILESIZE_EXCEEDED,
  // mapped by classify); onBody covers answers without a length.
  if (req->maxBody >= 0) curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req->maxBody));

  // A null method means GET; any method other than GET and HEAD sends the body, with POST as
  // curl's default verb.
  std::string method = req->method ? req->method : "GET";
  if (method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req->bodyLen));
    // The explicit size lets the body hold zero bytes. curl does not copy POSTFIELDS, so req->body
    // must stay valid until perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req->body ? req->body : "");
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
  // curl calls the XFERINFO function only when progress is switched on.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  if (req->publicOnly) {
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, checkPeer);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &x);
  }

  CURLcode rc = curl_easy_perform(curl);
  int result = OC_HTTP_OK;
  if (rc == CURLE_OK) {
    // The status is read only on success; on failure it stays 0.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
  } else {
    // The flags outrank curl's code: a refused peer and a too large body both surface from curl as
    // errors that classify would map differently.
    result = x.refused    ? OC_HTTP_REFUSED
             : x.tooLarge ? OC_HTTP_TOO_LARGE
             : x.stopped  ? OC_HTTP_STOPPED
                          : classify(rc);
    // curl's error buffer is more specific than the generic text for the code, so it is preferred
    // when filled.
    copyError(err, errLen, curlErr[0] ? curlErr : curl_easy_strerror(rc));
  }
  // Both outcomes reach this cleanup.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}
