// A credential store in memory, for the engine tests that are about HTTP and
// prompts rather than the store (the store itself is tested against a real Secret
// Service in key_test.cpp).
#pragma once

#include <map>
#include <string>

#include "remote/credentials.h"

namespace oc::testing {

struct MemoryStore : CredentialStore {
  std::map<std::string, std::string> secrets;
  Status set(const std::string& account, const std::string& secret) override {
    secrets[account] = secret;
    return {};
  }
  Result<std::string> get(const std::string& account) override {
    auto it = secrets.find(account);
    if (it == secrets.end()) return fail("kein Eintrag");
    return it->second;
  }
  Status remove(const std::string& account) override {
    if (!secrets.erase(account)) return fail("kein Eintrag");
    return {};
  }
};

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = getenv(name)) {
      had_ = true;
      old_ = v;
    }
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace oc::testing
