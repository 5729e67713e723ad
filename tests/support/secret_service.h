// A real Secret Service for one test process: a private D-Bus session bus and
// gnome-keyring with an unlocked login keyring in a throwaway folder of its own.
// The process's DBUS_SESSION_BUS_ADDRESS points at it from then on. There is one
// per process: the credential store's thread connects to the session bus once and
// keeps that connection, so every test of a process must use the same service.
#pragma once

#include <sys/types.h>

#include <string>

namespace oc::testing {

class SecretService {
 public:
  static std::string unavailableReason();

  // The process's service, started on first use; it ends with the process.
  static SecretService& shared();

  ~SecretService();
  SecretService(const SecretService&) = delete;
  SecretService& operator=(const SecretService&) = delete;

 private:
  SecretService();
  std::string dir_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
};

// The QCoreApplication that Qt-based stores need, made once per process.
void ensureQtApplication();

}  // namespace oc::testing
