// HTTP(S) requests for the few places that talk to the outside (the update feed, the
// AI service). The work is done by the net module (libcurl), loaded on the first
// request. Certificates and host names are always checked; every exchange has an
// overall time limit and a cap on the body it accepts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/job.h"

namespace oc::net {

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // http:// or https://
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{30000};  // for the whole exchange
  int64_t maxBody = 16 << 20;                // bytes; a longer answer is an error
  bool followRedirects = true;
  // Refuse servers on loopback, private or link-local addresses (also after a
  // redirect): for addresses that come from a document, which must not make the
  // program probe the machine or its network.
  bool publicOnly = false;
  JobControl control;  // a cancel ends the exchange with the cancellation error
};

struct HttpResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  // The first value of header `name` (any case), or "".
  std::string header(std::string_view name) const;
};

// One exchange. Any status is a result (a 404 is an answer, not an error); errors are
// failures to get an answer at all:
//   "Verbindung zu <host> fehlgeschlagen: ..."   (name lookup, refused, unreachable)
//   "Zeitüberschreitung nach <n> s: <url>"
//   "Zertifikat von <host> nicht vertrauenswürdig: ..."
//   "Antwort zu groß (mehr als <n> Bytes): <url>"
//   "Adresse nicht erlaubt: <host>"              (publicOnly and a non-public server)
//   "HTTP-Anfrage fehlgeschlagen: ..."            (bad address, protocol error)
Result<HttpResponse> httpRequest(const HttpRequest& request);

// The same with the body handed to `sink` piece by piece instead of being kept (large
// downloads); `sink` answers false to stop, which ends in the cancellation error. The
// answer's body stays empty.
Result<HttpResponse> httpRequestTo(const HttpRequest& request,
                                   const std::function<bool(std::string_view)>& sink);

// Shorthands.
Result<HttpResponse> httpGet(const std::string& url, std::chrono::milliseconds timeout);
Result<HttpResponse> httpPost(const std::string& url, std::string body,
                              std::vector<std::pair<std::string, std::string>> headers,
                              std::chrono::milliseconds timeout);

// "OrlithCommander/<version>", sent unless the request names its own User-Agent.
std::string userAgent();

}  // namespace oc::net
