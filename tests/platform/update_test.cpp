/*
 * Tests the update code: version comparison, naming and finding release assets, reading the
 * release feed from the addresses in ORLITH_UPDATE_FEED, and what installing does on Linux. The
 * fixture runs a local HTTP server that answers "/feed" with whatever the test last passed to
 * serve(). A mutex guards that answer between the test and the server's handler. FeedEnv sets the
 * feed variable while it lives. Each feed test calls checkForUpdate or installUpdate after setting
 * the answer, then checks latestVersion, the requests the server saw, or the files left on disk.
 */
#include "platform/update.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "support/http_server.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::LocalHttpServer;
using testing::ServedAnswer;
using testing::ServedRequest;

// Points the feed at the given addresses for one test.
struct FeedEnv {
  // The overwrite flag 1 lets a later FeedEnv replace an earlier one. The destructor unsets
  // instead of restoring, so once any FeedEnv ends, the variable is gone for the rest of the test.
  explicit FeedEnv(const std::string& value) { ::setenv("ORLITH_UPDATE_FEED", value.c_str(), 1); }
  ~FeedEnv() { ::unsetenv("ORLITH_UPDATE_FEED"); }
};

TEST(Update, VersionOrder) {
  struct {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {"v1.0.42", "1.0.41", true}, {"1.0.41", "1.0.41", false}, {"1.0.41.0", "1.0.41", false},
      {"1.0.41", "1.0.9", true},   {"1.0.9", "1.0.41", false},  {"1.1", "1.1.0", false},
      {"1.0.x", "1.0.0", false},   {"1.0.1", "1.0.x", true},    {" v2 ", "1.99.99", true},
      {"1.0.41", "v1.0.41", false}, {"", "0", false},           {"99999999999999999999", "1", false},
  };
  // Streaming both operands names the pair that failed.
  for (const auto& c : cases) EXPECT_EQ(versionNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(Update, AssetsAreNamedAndFoundBySuffix) {
  // Only the installer URL field is filled, so releaseAssets yields exactly one asset, named from
  // the version and the installer suffix.
  UpdateFeed feed{"1.0.50", "", "", "", "https://x/inst.exe", "", ""};
  auto assets = releaseAssets(feed);
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].Name, "OrlithCommander-1.0.50-amd64-installer.exe");
  // findAsset returns the URL of the asset whose name ends in the suffix, or "" when none does.
  EXPECT_EQ(findAsset(assets, "-amd64-installer.exe"), "https://x/inst.exe");
  EXPECT_EQ(findAsset(assets, "-amd64-portable.exe"), "");
  // The name contains "amd64" and "1.0.50" but not "arm64", and that alone separates these two
  // lookups.
  EXPECT_EQ(findAsset(assets, "-installer.exe", {"amd64", "1.0.50"}), "https://x/inst.exe");
  EXPECT_EQ(findAsset(assets, "-installer.exe", {"arm64"}), "");
}

class UpdateFeedTest : public ::testing::Test {
 protected:
  // Answers "/feed" with whatever `answer` is set to, "/err" with an HTML 404.
  LocalHttpServer server{[this](const ServedRequest& rq) {
    // The lock pairs with serve(), so the handler never reads answer while a test is replacing it.
    std::lock_guard g(mu);
    // Every other target gets the HTML 404, including "/err" and "/asset.exe".
    if (rq.target == "/feed") return answer;
    return ServedAnswer{404, "text/html", "<html><body>Not found</body></html>"};
  }};
  void serve(ServedAnswer a) {
    std::lock_guard g(mu);
    answer = std::move(a);
  }
  // The notes hold an escaped newline and tag-like text, which the tests expect back unchanged as
  // plain text.
  std::string feedJson(const std::string& version) {
    return R"({"version":")" + version + R"(","win_installer":")" + server.url("/asset.exe") +
           R"(","notes":"Line 1\n<b>not markup</b>"})";
  }
  std::mutex mu;
  ServedAnswer answer;
};

TEST_F(UpdateFeedTest, CheckComparesAgainstTheRunningVersion) {
  FeedEnv env(server.url("/feed"));
  struct {
    std::string version;
    bool offered;
  } cases[] = {{"1.0.42", true}, {"v1.0.42", true}, {"1.0.41", false}, {"1.0.9", false}, {"1.1", true}};
  for (const auto& c : cases) {
    serve({200, "application/json", feedJson(c.version)});
    auto info = checkForUpdate("1.0.41");
    EXPECT_EQ(info.has_value(), c.offered) << c.version;
    if (info) {
      EXPECT_EQ(info->Version, c.version);
      EXPECT_EQ(info->Notes, "Line 1\n<b>not markup</b>");
      // The offer points at the release page, not at the installer URL in the feed.
      EXPECT_EQ(info->URL, releasePageUrl());
    }
    // latestVersion reports the feed's version even when nothing is offered, as for "1.0.41" and
    // "1.0.9".
    EXPECT_EQ(latestVersion(), c.version);
  }
}

TEST_F(UpdateFeedTest, UnusableFeedsCountAsOffline) {
  struct {
    const char* what;
    ServedAnswer answer;
  } cases[] = {
      {"404 page", {404, "text/html", "<html>gone</html>"}},
      {"HTML error page with 200", {200, "text/html", "<!doctype html><p>Maintenance</p>"}},
      {"JSON of an error status", {503, "application/json", R"({"version":"9.9.9"})"}},
      {"no version", {200, "application/json", R"({"notes":"x"})"}},
      {"version of the wrong type", {200, "application/json", R"({"version":2})"}},
      {"an array", {200, "application/json", R"(["1.0.42"])"}},
  };
  FeedEnv env(server.url("/feed"));
  for (const auto& c : cases) {
    serve(c.answer);
    // Each of these answers leaves no offer and an empty latestVersion. So an error status, an
    // HTML body, a missing or non-string version, or a JSON array all count the same as no
    // network.
    EXPECT_FALSE(checkForUpdate("1.0.41")) << c.what;
    EXPECT_EQ(latestVersion(), "") << c.what;
  }
  // Nothing listening at all.
  FeedEnv dead("http://127.0.0.1:" + std::to_string(testing::unusedLoopbackPort()) + "/feed");
  // Constructing dead overwrites env's address, so this asks only a port with no listener.
  EXPECT_FALSE(checkForUpdate("1.0.41"));
  // Set but empty: no feed, and no request to the build's addresses.
  FeedEnv none("");
  // A set but empty variable gives no addresses at all, rather than falling back to the built-in
  // ones.
  EXPECT_TRUE(updateFeedAddresses().empty());
  EXPECT_EQ(latestVersion(), "");
}

TEST_F(UpdateFeedTest, FallbackIsAskedWhenThePrimaryFails) {
  serve({200, "application/json", feedJson("2.0")});
  // The addresses are space-separated and asked in order: "/err" answers 404, so "/feed" is asked
  // next.
  FeedEnv env(server.url("/err") + " " + server.url("/feed"));
  auto info = checkForUpdate("1.0.41");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Version, "2.0");
  auto seen = server.requests();
  // Exactly two requests: the failing one first, then the fallback. The second carries the running
  // version in its user agent.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/err");
  EXPECT_EQ(seen[1].header("user-agent"), "OrlithCommander/1.0.41");
}

TEST_F(UpdateFeedTest, InstallOnLinuxHandsOverToTheReleasePage) {
  testing::TempHome home;
  ::setenv("TMPDIR", home.path("").c_str(), 1);
  FeedEnv env(server.url("/feed"));
  std::vector<std::pair<std::string, std::string>> phases;
  auto record = [&](const std::string& p, const std::string& m) { phases.emplace_back(p, m); };

  serve({200, "application/json", feedJson("1.0.42")});
  // With a newer version offered, installing on Linux reports a single "fallback" phase. It
  // fetches nothing but the feed and makes no working folder.
  installUpdate("1.0.41", record);
  ASSERT_EQ(phases.size(), 1u);
  EXPECT_EQ(phases[0].first, "fallback");
  for (const auto& rq : server.requests()) EXPECT_EQ(rq.target, "/feed") << "something besides the feed was fetched";
  EXPECT_FALSE(std::filesystem::exists(updateTempRoot())) << "a working folder was made";

  phases.clear();
  serve({200, "application/json", feedJson("1.0.41")});
  installUpdate("1.0.41", record);
  ASSERT_EQ(phases.size(), 1u);
  // A feed version equal to the running one ends in a single "error" phase with this message.
  EXPECT_EQ(phases[0], std::make_pair(std::string("error"), std::string("keine neuere Version")));

  // On Linux the start-up clean-up does not run: nothing of ours is ever there, and
  // whatever sits under the old shared name or in the working folder (here a link
  // another user planted towards the starter's files) stays as it is.
  ::setenv("XDG_CACHE_HOME", home.path("cache").c_str(), 1);
  home.writeFile("victim/keep.txt", "mine");
  home.writeFile("cache/OrlithCommander/selfupdate/run-1/oc-installer.exe", "x");
  // home is TMPDIR here, so this link sits under the old shared name in the temp folder and points
  // at another folder.
  ASSERT_EQ(::symlink(home.path("victim").c_str(), home.path("orlith-commander-selfupdate").c_str()), 0);
  cleanupOldUpdateLeftovers();
  EXPECT_EQ(home.readFile(home.path("victim/keep.txt")), "mine");
  EXPECT_EQ(home.readFile(updateTempRoot() + "/run-1/oc-installer.exe"), "x");
  // updateTempRoot follows XDG_CACHE_HOME, which is why the cache file above is found under it.
  EXPECT_EQ(updateTempRoot(), home.path("cache/OrlithCommander/selfupdate"));
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace oc
