// The API key against a real Secret Service: stored and read through the same
// credential thread as the session passwords, and never seen anywhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ai/claude.h"
#include "api/bindings.h"
#include "support/claude_standin.h"
#include "support/http_server.h"
#include "support/secret_service.h"
#include "support/temp_home.h"

namespace oc {
namespace {

bool anyFileHolds(const std::string& dir, const std::string& needle) {
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(AiKey, LivesOnlyInTheCredentialStore) {
  if (auto why = testing::SecretService::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
  testing::TempHome home;
  testing::SecretService::shared();
  testing::ensureQtApplication();
  testing::NoClaudeOnPath noTool;
  EventHub events;
  App app{events};
  Registry registry;
  registerAllBindings(registry, app);
  const std::string key = "sk-ant-api03-geheim-Ω-4711";
  std::string answers;
  auto call = [&](const std::string& method, Json args) {
    auto out = registry.call(method, args);
    answers += out.text + "\n";
    return out;
  };

  EXPECT_EQ(call("HasAnthropicKey", Json::array()).text, "false");
  EXPECT_EQ(call("CanAI", Json::array()).text, "false");
  ASSERT_TRUE(call("SetAnthropicKey", Json::array({"  " + key + "\n"})).ok);
  EXPECT_EQ(*systemCredentialStore().get(kAnthropicKeyAccount), key) << "stored trimmed";
  EXPECT_EQ(call("HasAnthropicKey", Json::array()).text, "true");
  EXPECT_EQ(call("CanAI", Json::array()).text, "true");

  // The key goes to the service, and only there.
  testing::LocalHttpServer api([](const testing::ServedRequest&) {
    return testing::ServedAnswer{401, "application/json", R"({"error":{"message":"invalid x-api-key"}})"};
  });
  setenv("ANTHROPIC_BASE_URL", api.url("").c_str(), 1);
  auto failed = call("SuggestFilters", Json::array({"caches"}));
  unsetenv("ANTHROPIC_BASE_URL");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "API-Fehler: invalid x-api-key");
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].header("x-api-key"), key);

  EXPECT_EQ(answers.find(key), std::string::npos) << "the key reached a bridge answer";
  EXPECT_FALSE(anyFileHolds(home.path(".config"), key)) << "the key reached a file of the config folder";
  EXPECT_FALSE(anyFileHolds(home.path(".config"), "geheim"));

  // Only white space deletes it.
  ASSERT_TRUE(call("SetAnthropicKey", Json::array({" "})).ok);
  EXPECT_EQ(call("HasAnthropicKey", Json::array()).text, "false");
  EXPECT_FALSE(systemCredentialStore().get(kAnthropicKeyAccount));
  ASSERT_TRUE(call("SetAnthropicKey", Json::array({""})).ok) << "deleting what is not there succeeds too";
}

}  // namespace
}  // namespace oc
