// Secrets (server passwords, the AI key) live only in the system's credential
// store, under the service "OrlithCommander" and an account name per secret.
#pragma once

#include <string>

#include "core/error.h"

namespace oc {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual Status set(const std::string& account, const std::string& secret) = 0;
  // The secret; an error when there is none or the store cannot be asked.
  virtual Result<std::string> get(const std::string& account) = 0;
  virtual Status remove(const std::string& account) = 0;
};

inline constexpr const char* kCredentialService = "OrlithCommander";

// The system's store (Secret Service on Linux). There is no plain-text fallback:
// without a store every call fails with the store's own message.
CredentialStore& systemCredentialStore();

}  // namespace oc
