// The update check against the maker's JSON feed, and the installation of a newer
// build. The feed addresses are build settings (CMake cache variables) that the
// environment variable ORLITH_UPDATE_FEED overrides (docs/update-feed.md). Nothing
// that was not verified is ever run: where no build for this platform can be checked
// and installed, the installation hands over to the release page ("fallback").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/codec.h"
#include "core/error.h"

namespace oc {

// What the page learns about a newer version.
struct UpdateInfo {
  std::string Version;
  std::string URL;  // the release page
  std::string Notes;

  static constexpr const char* tsName = "UpdateInfo";
  static constexpr auto fields = std::make_tuple(field("version", &UpdateInfo::Version), field("url", &UpdateInfo::URL),
                                                 field("notes", &UpdateInfo::Notes));
};

// The feed document.
struct UpdateFeed {
  std::string Version, Mac, WinPortable, WinArmPortable, WinInstaller, WinArmInstaller, Notes;
};

// One downloadable build named by the feed.
struct ReleaseAsset {
  std::string Name;
  std::string URL;
};

// The feed addresses in the order they are tried: ORLITH_UPDATE_FEED (one address, or
// a primary and a fallback separated by white space; set but empty means none) or
// else the build's primary and fallback.
std::vector<std::string> updateFeedAddresses();
// The product's release page (a build setting).
std::string releasePageUrl();

// Parses a feed document; nothing when it is not a feed (an error page, a field of
// the wrong type, no version).
std::optional<UpdateFeed> parseUpdateFeed(std::string_view body);

// The first feed that answers with a document (each address 8 s at most).
std::optional<UpdateFeed> fetchUpdateFeed();

// True when version `a` is newer than `b`: dotted numbers, an optional leading "v",
// parts that are not numbers and missing parts count as 0.
bool versionNewer(std::string_view a, std::string_view b);

// The named builds of a feed, "OrlithCommander-<version><suffix>", those with an address.
std::vector<ReleaseAsset> releaseAssets(const UpdateFeed& feed);

// The address of the first asset whose name ends with `suffix` and contains every
// one of `required`; "" when none does.
std::string findAsset(const std::vector<ReleaseAsset>& assets, std::string_view suffix,
                      const std::vector<std::string>& required = {});

// CheckForUpdate: the newer version with the release page, or nothing (feed
// unreachable, malformed, or not newer than `current`).
std::optional<UpdateInfo> checkForUpdate(std::string_view current);
// LatestVersion: the feed's version, "" when it cannot be fetched.
std::string latestVersion();

// One "update:install" event: phase and message.
using UpdatePhaseSink = std::function<void(const std::string& phase, const std::string& message)>;

// InstallUpdate's work (run on a thread of its own): fetch, compare, hand the assets
// to the platform's installer; every outcome is told through `phase`.
void installUpdate(std::string_view current, const UpdatePhaseSink& phase);

// The installation's working folder, private to the user: "OrlithCommander/selfupdate"
// in $XDG_CACHE_HOME, else in ~/.cache ("" without either). An installer makes it
// with makePrivateDir (platform/workdir.h), never in the shared temporary folder,
// where another local user could plant links or files under its name.
std::string updateTempRoot();

// At start-up, on a platform whose installation leaves something behind: the
// previous executable of a swap (".old", a plain file of the user's) and what the
// user owns in the working folder go, without following a link (removeOwnedEntries).
void removeUpdateLeftovers();

// Called at every start-up. Each platform's installer file says what it does: on
// Linux nothing is ever downloaded or swapped, so there is nothing to clean up and
// it does nothing; where an installation runs, it is removeUpdateLeftovers().
void cleanupOldUpdateLeftovers();

}  // namespace oc
