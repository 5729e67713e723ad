/*
 * Finds, checks and installs a newer build from a JSON feed. The feed addresses come from the
 * environment or from build defines. fetchUpdateFeed tries them in turn and keeps the first answer
 * that has a 2xx status and that parseUpdateFeed accepts as an UpdateFeed with a non-blank
 * version. checkForUpdate, latestVersion and installUpdate each start from a fresh fetch;
 * versionNewer compares dotted numbers part by part, and installUpdate hands releaseAssets' named
 * builds to the platform installer. updateTempRoot and removeUpdateLeftovers deal with what an
 * installation leaves behind: the working folder and the swapped-out executable.
 */
#include "platform/update.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/json.h"
#include "core/paths.h"
#include "net/http.h"
#include "platform/selfupdate.h"
#include "platform/workdir.h"

// Build settings (CMakeLists.txt); these defaults only keep a bare compile working.
#ifndef ORLITH_UPDATE_FEED_PRIMARY
#define ORLITH_UPDATE_FEED_PRIMARY ""
#endif
#ifndef ORLITH_UPDATE_FEED_FALLBACK
// Empty defaults are skipped by updateFeedAddresses, so a build without either define has no feed
// at all unless the environment names one.
#define ORLITH_UPDATE_FEED_FALLBACK ""
#endif
#ifndef ORLITH_RELEASE_PAGE
// With this default releasePageUrl returns "", and UpdateInfo then carries no page.
#define ORLITH_RELEASE_PAGE ""
#endif

namespace oc {

namespace {

// Each address gets its own request with this limit, so two unreachable addresses cost two such
// waits before the check gives up.
constexpr auto kFeedTimeout = std::chrono::seconds(8);
// 1 << 20 = 1048576 bytes, passed as the request's body limit.
constexpr int64_t kFeedMaxBytes = 1 << 20;

// isspace gets an unsigned char because passing a negative char value is undefined behaviour.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Always yields at least one part. " v1.10.3 " gives [1, 10, 3], "2.x" gives [2, 0], "" gives [0],
// and "1.2." ends with an empty part, which counts as 0.
std::vector<int64_t> versionParts(std::string_view v) {
  v = trim(v);
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  std::vector<int64_t> parts;
  for (;;) {
    size_t dot = v.find('.');
    std::string_view part = v.substr(0, dot);
    int64_t n = 0;
    // from_chars accepts a leading '-', so "-3" parses to -3; the n < 0 test then turns it into 0
    // like any other non-number.
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // Only a part that is wholly a number counts ("x", "3rc1", "" are 0).
    if (ec != std::errc() || end != part.data() + part.size() || n < 0) n = 0;
    parts.push_back(n);
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

// The environment variable wins whenever it is set, even to only white space, which yields an
// empty list and so no fetch at all.
std::vector<std::string> updateFeedAddresses() {
  std::vector<std::string> out;
  if (const char* env = std::getenv("ORLITH_UPDATE_FEED")) {
    std::istringstream words(env);
    for (std::string w; words >> w;) out.push_back(w);
    return out;
  }
  // Primary before fallback; an empty define drops out instead of becoming an address.
  for (std::string a : {std::string(ORLITH_UPDATE_FEED_PRIMARY), std::string(ORLITH_UPDATE_FEED_FALLBACK)})
    if (!a.empty()) out.push_back(a);
  return out;
}

std::string releasePageUrl() { return ORLITH_RELEASE_PAGE; }

// A missing or null key leaves its field empty. Any other non-string value rejects the whole
// document, so an error object with a numeric "version" is not taken for a feed.
std::optional<UpdateFeed> parseUpdateFeed(std::string_view body) {
  auto doc = parseJson(body);
  if (!doc || !doc->is_object()) return std::nullopt;
  UpdateFeed feed;
  std::pair<const char*, std::string*> keys[] = {
      {"version", &feed.Version},          {"mac", &feed.Mac},
      {"win_portable", &feed.WinPortable}, {"winarm_portable", &feed.WinArmPortable},
      {"win_installer", &feed.WinInstaller}, {"winarm_installer", &feed.WinArmInstaller},
      {"notes", &feed.Notes}};
  for (auto [key, out] : keys) {
    auto it = doc->find(key);
    if (it == doc->end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *out = it->get<std::string>();
  }
  // Version is stored as received; this only rejects a blank one, and callers trim it where they
  // pass it on.
  if (trim(feed.Version).empty()) return std::nullopt;
  return feed;
}

// A 2xx answer whose body is no feed does not end the search: the next address is tried.
std::optional<UpdateFeed> fetchUpdateFeed() {
  for (const auto& address : updateFeedAddresses()) {
    net::HttpRequest rq;
    rq.url = address;
    rq.timeout = kFeedTimeout;
    rq.maxBody = kFeedMaxBytes;
    rq.headers = {{"Accept", "application/json"}};
    auto answer = net::httpRequest(rq);
    // Only a successful answer is a feed: an error page that happens to be JSON
    // (a proxy's, a CDN's) must not pass for one.
    if (!answer || answer->status < 200 || answer->status > 299) continue;
    if (auto feed = parseUpdateFeed(answer->body)) return feed;
  }
  return std::nullopt;
}

// Missing parts are padded with 0. Comparing "1.10" with "1.9", 10 > 9 gives true; "1.2" against
// "1.2.0" is equal, and equal versions are never newer.
bool versionNewer(std::string_view a, std::string_view b) {
  auto pa = versionParts(a), pb = versionParts(b);
  size_t n = std::max(pa.size(), pb.size());
  for (size_t i = 0; i < n; ++i) {
    int64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

// The names use feed.Version untrimmed. Only builds with a non-empty address are listed, in the
// order mac, then the portable builds, then the installers.
std::vector<ReleaseAsset> releaseAssets(const UpdateFeed& feed) {
  std::string base = "OrlithCommander-" + feed.Version;
  std::pair<const char*, const std::string*> builds[] = {
      {".dmg", &feed.Mac},
      {"-amd64-portable.exe", &feed.WinPortable},
      {"-arm64-portable.exe", &feed.WinArmPortable},
      {"-amd64-installer.exe", &feed.WinInstaller},
      {"-arm64-installer.exe", &feed.WinArmInstaller},
  };
  std::vector<ReleaseAsset> out;
  for (auto [suffix, url] : builds)
    if (!url->empty()) out.push_back({base + suffix, *url});
  return out;
}

// The first match in asset order wins. With suffix "-installer.exe" and required {"arm64"}, the
// arm64 installer is picked; an empty `required` accepts the first name that has the suffix.
std::string findAsset(const std::vector<ReleaseAsset>& assets, std::string_view suffix,
                      const std::vector<std::string>& required) {
  for (const auto& a : assets) {
    if (!a.Name.ends_with(suffix)) continue;
    if (std::ranges::all_of(required, [&](const std::string& r) { return a.Name.find(r) != std::string::npos; }))
      return a.URL;
  }
  return {};
}

// A fetch failure and a version that is not newer both give nullopt, so the caller cannot tell
// them apart.
std::optional<UpdateInfo> checkForUpdate(std::string_view current) {
  auto feed = fetchUpdateFeed();
  if (!feed || !versionNewer(feed->Version, current)) return std::nullopt;
  // The URL is the release page, not the address of a build.
  return UpdateInfo{std::string(trim(feed->Version)), releasePageUrl(), feed->Notes};
}

// Does no comparison; returns whatever version the first acceptable feed carries, trimmed.
std::string latestVersion() {
  auto feed = fetchUpdateFeed();
  return feed ? std::string(trim(feed->Version)) : std::string();
}

void installUpdate(std::string_view current, const UpdatePhaseSink& phase) {
  auto feed = fetchUpdateFeed();
  if (!feed || !versionNewer(feed->Version, current)) {
    // The same message covers both an unreachable feed and a feed that is not newer.
    phase("error", "keine neuere Version");
    return;
  }
  // The installer gets the trimmed version separately, while the asset names were built from the
  // version as received.
  Status done = installUpdatePlatform(releaseAssets(*feed), std::string(trim(feed->Version)), phase);
  if (!done) {
    // Standard error, not output: in --stdio mode standard output is the bridge.
    std::fprintf(stderr, "selfupdate: %s\n", done.error().message.c_str());
    phase("error", done.error().message);
  }
}

// XDG_CACHE_HOME counts only when it is absolute (starts with '/'); a relative or empty value
// falls back to the home folder. Two fixed subfolder names are appended to the base.
std::string updateTempRoot() {
  std::string base;
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') {
    base = x;
  } else if (auto home = homeDir()) {
    base = joinPath(*home, ".cache");
  } else {
    // "" means there is no place for the working folder; removeUpdateLeftovers skips that step on
    // "".
    return "";
  }
  return joinPath(joinPath(base, "OrlithCommander"), "selfupdate");
}

void removeUpdateLeftovers() {
  // An empty path (executable unknown) skips the ".old" removal.
  std::string exe = runningExecutable();
  // Only a plain file of the user's own: in a shared program folder the name beside
  // the executable is anybody's to take.
  if (!exe.empty()) removeOwnedFile(exe + ".old");
  // The status is dropped: a refused or unreadable folder does not hold up start-up, and the
  // leftovers simply stay.
  if (std::string root = updateTempRoot(); !root.empty()) (void)removeOwnedEntries(root);
}

}  // namespace oc
