// A real Secret Service for one test process: a private D-Bus session bus and
// gnome-keyring with an unlocked login keyring in a throwaway HOME. The process's
// DBUS_SESSION_BUS_ADDRESS points at it from then on; the bus ends with the process.
#pragma once

#include <sys/types.h>

#include <string>

namespace oc::testing {

class SecretService {
 public:
  static std::string unavailableReason();

  SecretService();  // HOME must already point at a throwaway folder
  ~SecretService();
  SecretService(const SecretService&) = delete;
  SecretService& operator=(const SecretService&) = delete;

 private:
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
};

// The QCoreApplication that Qt-based stores need, made once per process.
void ensureQtApplication();

}  // namespace oc::testing
