#include "support/secret_service.h"

#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace oc::testing {
namespace {

// Starts argv with stdin from `input` (may be empty) and stdout into a pipe whose
// first line is returned through `firstLine` when asked for.
pid_t spawn(const char* const argv[], const std::string& input, std::string* firstLine) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test process
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (!input.empty()) (void)::write(in[1], input.data(), input.size());
  ::close(in[1]);
  if (firstLine) {
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') *firstLine += c;
  }
  ::close(out[0]);
  return pid;
}

void end(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

std::string SecretService::unavailableReason() {
  if (::access("/usr/bin/dbus-daemon", X_OK) != 0) return "dbus-daemon is not installed";
  if (::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) return "gnome-keyring is not installed";
  return "";
}

SecretService& SecretService::shared() {
  static SecretService service;
  return service;
}

SecretService::SecretService() {
  char tmpl[] = "/tmp/oc-keyring-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  const char* busArgs[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
  std::string address;
  bus_ = spawn(busArgs, "", &address);
  if (address.empty()) throw std::runtime_error("dbus-daemon gave no address");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  std::string runtime = dir_ + "/.runtime";
  ::mkdir(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The keyring keeps its files in its own folder, not in a test's HOME that goes
  // away with the test.
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  ::setenv("HOME", dir_.c_str(), 1);
  const char* keyringArgs[] = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr};
  keyring_ = spawn(keyringArgs, "test-keyring-password\n", nullptr);
  ::setenv("HOME", home.c_str(), 1);
  // The daemon owns the Secret Service name once it is ready.
  for (int i = 0; i < 100; ++i) {
    std::string cmd = "dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true";
    if (std::system(cmd.c_str()) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("gnome-keyring did not start");
}

SecretService::~SecretService() {
  end(keyring_);
  // The bus stays until the process ends: clients in this process hold connections
  // to it that end the whole process (SIGTERM) when the bus goes away under them.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void ensureQtApplication() {
  static int argc = 1;
  static char name[] = "orlith_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

}  // namespace oc::testing
