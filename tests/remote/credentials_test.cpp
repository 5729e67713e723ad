/*
 * Checks that a session password saved with SavePass lives only in the system credential store and
 * in no file under the config folder. It runs against a test secret service and is skipped when
 * none is available. Saving the same session again with an empty password keeps the stored secret,
 * while turning SavePass off deletes it. The store keys each secret by the session ID that
 * saveSession returns.
 */
#include "remote/credentials.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "remote/sessions.h"
#include "support/secret_service.h"
#include "support/temp_home.h"

namespace oc {
namespace {

// Every file below the folder that contains `needle`.
std::vector<std::string> filesContaining(const std::string& dir, const std::string& needle) {
  std::vector<std::string> hits;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    // Each regular file is read whole in binary and searched for the raw bytes, so the non-ASCII
    // secret matches exactly as stored.
    std::ifstream in(e.path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.find(needle) != std::string::npos) hits.push_back(e.path());
  }
  return hits;
}

TEST(Credentials, SessionPasswordsLiveOnlyInTheSecretService) {
  if (auto why = testing::SecretService::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
  testing::TempHome home;
  // The shared secret service and the Qt application are set up before systemCredentialStore() is
  // first used.
  testing::SecretService::shared();
  testing::ensureQtApplication();
  CredentialStore& store = systemCredentialStore();
  // Non-ASCII characters make the check cover encoding round trips as well as plain text.
  const std::string secret = "pässwörd-Ω-42";

  Session s;
  s.Name = "srv";
  s.Host = "127.0.0.1";
  s.SavePass = true;
  auto saved = saveSession(store, s, secret);
  ASSERT_TRUE(saved) << saved.error().message;
  // The secret is looked up by the ID saveSession assigned, since s itself had none.
  auto read = store.get(saved->ID);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, secret);
  EXPECT_TRUE(filesContaining(home.path(".config"), secret).empty()) << "a secret reached a settings file";

  // Saving again without a password keeps the stored one; SavePass off removes it.
  ASSERT_TRUE(saveSession(store, *saved, ""));
  EXPECT_EQ(*store.get(saved->ID), secret);
  Session off = *saved;
  off.SavePass = false;
  ASSERT_TRUE(saveSession(store, off, ""));
  // With SavePass off, the lookup fails because the entry is gone, not because it is empty.
  EXPECT_FALSE(store.get(saved->ID));
}

}  // namespace
}  // namespace oc
