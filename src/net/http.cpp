/*
 * Sends HTTP requests for liborlith: perform loads orlithHttpPerform from orlith-net.so, turns an
 * HttpRequest into the plain C request and hands it a Collector whose callbacks fill an
 * HttpResponse or feed a caller's sink. JobControl cancellation is polled from both the body and
 * the stop callback. Module result codes become German error texts with an ErrCode, and a
 * cancellation by the caller becomes cancelledError.
 */
#include "net/http.h"

#include <algorithm>
#include <cctype>

#include "core/version.h"
#include "core/module.h"
#include "modules/net/http_abi.h"

namespace oc::net {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// Header names compare without regard to case.
bool sameName(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// The host of an address, for error texts ("https://a.b:8080/x" -> "a.b:8080").
std::string hostOf(std::string_view url) {
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string_view host = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  if (size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);  // never show a login
  return std::string(host);
}

// `sink` points to a function that may be empty; when it is, the body is collected in
// response->body instead.
struct Collector {
  HttpResponse* response;
  const std::function<bool(std::string_view)>* sink;
  const JobControl* control;
  bool cancelled = false;
};

// Drops headers and body of a redirect or a 100 Continue, so the response holds only the final
// answer. Bytes already given to a sink are not taken back.
void onRestart(void* ctx) {
  auto* c = static_cast<Collector*>(ctx);
  c->response->headers.clear();
  c->response->body.clear();
}

// Lines without a colon are skipped; names are lowercased and values trimmed. Example:
// "Content-Type:  text/html " becomes ("content-type", "text/html").
void onHeader(void* ctx, const char* line, size_t len) {
  auto* c = static_cast<Collector*>(ctx);
  std::string_view text(line, len);
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view value = text.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  c->response->headers.emplace_back(lower(text.substr(0, colon)), std::string(value));
}

// Cancellation is checked on every piece; a sink answering false also counts as cancelled. Either
// way the module ends with OC_HTTP_STOPPED, and the flag makes perform return cancelledError.
int onBody(void* ctx, const char* data, size_t len) {
  auto* c = static_cast<Collector*>(ctx);
  if (c->control->cancelled()) {
    c->cancelled = true;
    return 1;
  }
  if (*c->sink) {
    if (!(*c->sink)(std::string_view(data, len))) {
      c->cancelled = true;
      return 1;
    }
    return 0;
  }
  c->response->body.append(data, len);
  return 0;
}

int onStop(void* ctx) {
  auto* c = static_cast<Collector*>(ctx);
  if (c->control->cancelled()) c->cancelled = true;
  return c->cancelled ? 1 : 0;
}

Result<HttpResponse> perform(const HttpRequest& rq, const std::function<bool(std::string_view)>& sink) {
  // A missing module or symbol is returned as the error before any header is checked.
  OC_ASSIGN_OR_RETURN(auto* run, moduleFunction<OcHttpPerformFn>("orlith-net.so", "orlithHttpPerform"));

  std::vector<std::string> lines;
  bool ownAgent = false;
  for (const auto& [name, value] : rq.headers) {
    // A line break inside a header would start a header (or a request) of its own.
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      return fail("HTTP-Anfrage fehlgeschlagen: ungültiger Header " + name, ErrCode::BadArgument);
    // A User-Agent of the caller's, in any case, replaces the default one.
    if (sameName(name, "User-Agent")) ownAgent = true;
    lines.push_back(name + ": " + value);
  }
  if (!ownAgent) lines.push_back("User-Agent: " + userAgent());
  // These pointers point into `lines`; both locals outlive the call to run.
  std::vector<const char*> linePtrs;
  for (const auto& l : lines) linePtrs.push_back(l.c_str());

  OcHttpRequest req{};
  req.method = rq.method.c_str();
  req.url = rq.url.c_str();
  req.headers = linePtrs.data();
  req.headerCount = linePtrs.size();
  req.body = rq.body.data();
  req.bodyLen = rq.body.size();
  // A zero or negative timeout becomes 1 ms, not the module's 30-second fallback.
  req.timeoutMs = static_cast<long>(std::max<int64_t>(1, rq.timeout.count()));
  req.maxBody = rq.maxBody;
  req.followRedirects = rq.followRedirects ? 1 : 0;
  req.publicOnly = rq.publicOnly ? 1 : 0;

  HttpResponse response;
  Collector collector{&response, &sink, &rq.control};
  OcHttpCallbacks cb{&collector, onRestart, onHeader, onBody, onStop};
  long status = 0;
  char err[512];
  int rc = run(&req, &cb, &status, err, sizeof err);
  if (rc == OC_HTTP_OK) {
    response.status = static_cast<int>(status);
    return response;
  }
  std::string why = err;
  switch (rc) {
    case OC_HTTP_CONNECT:
      return fail("Verbindung zu " + hostOf(rq.url) + " fehlgeschlagen: " + why, ErrCode::Io);
    case OC_HTTP_TIMEOUT: {
      // Rounded up to whole seconds: 1500 ms gives 2 s, 200 ms gives 1 s, and 0 gives 1 s through
      // the max.
      auto secs = std::max<int64_t>(1, (rq.timeout.count() + 999) / 1000);
      return fail("Zeitüberschreitung nach " + std::to_string(secs) + " s: " + rq.url, ErrCode::Io);
    }
    case OC_HTTP_TOO_LARGE:
      return fail("Antwort zu groß (mehr als " + std::to_string(rq.maxBody) + " Bytes): " + rq.url, ErrCode::Io);
    case OC_HTTP_TLS:
      return fail("Zertifikat von " + hostOf(rq.url) + " nicht vertrauenswürdig: " + why, ErrCode::Io);
    case OC_HTTP_REFUSED:
      return fail("Adresse nicht erlaubt: " + hostOf(rq.url), ErrCode::BadArgument);
    case OC_HTTP_STOPPED:
      // Only a stop asked for by the caller or its sink becomes a cancellation; any other stop
      // gets the generic text.
      if (collector.cancelled) return std::unexpected(cancelledError());
      [[fallthrough]];
    default:
      return fail("HTTP-Anfrage fehlgeschlagen: " + why, ErrCode::Io);
  }
}

}  // namespace

// Answers the first match; a missing header and an empty value both give an empty string.
std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (sameName(n, name)) return v;
  return {};
}

// An empty sink makes perform collect the body in the response.
Result<HttpResponse> httpRequest(const HttpRequest& request) { return perform(request, {}); }

Result<HttpResponse> httpRequestTo(const HttpRequest& request, const std::function<bool(std::string_view)>& sink) {
  return perform(request, sink);
}

Result<HttpResponse> httpGet(const std::string& url, std::chrono::milliseconds timeout) {
  HttpRequest rq;
  rq.url = url;
  rq.timeout = timeout;
  return httpRequest(rq);
}

Result<HttpResponse> httpPost(const std::string& url, std::string body,
                              std::vector<std::pair<std::string, std::string>> headers,
                              std::chrono::milliseconds timeout) {
  HttpRequest rq;
  rq.method = "POST";
  rq.url = url;
  rq.body = std::move(body);
  rq.headers = std::move(headers);
  rq.timeout = timeout;
  return httpRequest(rq);
}

std::string userAgent() { return std::string("OrlithCommander/") + kVersion; }

}  // namespace oc::net
