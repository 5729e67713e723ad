// A private OpenSSH server on a random loopback port, with its own host key, a
// test user "octest" (password and a passphrase-protected key) and PAM for
// keyboard-interactive logins. Needs root (to run sshd and create the user).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

namespace oc::testing {

struct SshdOptions {
  bool passwordAuth = true;     // "password" method
  bool kbdInteractive = true;   // "keyboard-interactive" through PAM
  std::string hostKey = "a";    // which of two host keys the server shows ("a" or "b")
  int port = 0;                 // a fixed port instead of a random one (used at construction)
};

class Sshd {
 public:
  static constexpr const char* kUser = "octest";
  static constexpr const char* kPassword = "Orlith-test-pw1";
  static constexpr const char* kPassphrase = "key-passphrase";

  // Why the server cannot run here ("" when it can).
  static std::string unavailableReason();

  explicit Sshd(const SshdOptions& options = {});
  ~Sshd();
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;

  // Stops and starts again with other options (same port and files).
  void restart(const SshdOptions& options);
  void stop();

  int port() const { return port_; }
  const std::string& dir() const { return dir_; }  // keys and config live here
  std::string clientKey() const { return dir_ + "/client_key"; }  // encrypted with kPassphrase
  std::string plainClientKey() const { return dir_ + "/client_key_plain"; }
  // A fresh folder in the test user's home, owned by the user, removed on destruction.
  const std::string& userDir() const { return userDir_; }

 private:
  void start(const SshdOptions& options);

  std::string dir_;
  std::string userDir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A test suite with one server for all its tests; each test is skipped with the
// reason when the server cannot run here.
class SshdSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Sshd::unavailableReason().empty()) sshd_ = new Sshd();
  }
  static void TearDownTestSuite() {
    delete sshd_;
    sshd_ = nullptr;
  }
  void SetUp() override {
    if (!sshd_) GTEST_SKIP() << Sshd::unavailableReason();
  }
  static inline Sshd* sshd_ = nullptr;
};

// Runs a command line through /bin/sh and returns its exit status.
int run(const std::string& commandLine);

}  // namespace oc::testing
