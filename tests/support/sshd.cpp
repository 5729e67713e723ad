/*
 * Runs a private sshd for tests. The constructor prepares a temporary folder with two host keys,
 * two client keys and authorized_keys, makes sure the test user exists with a known password, then
 * writes a config and starts the server. stop and restart end it and launch it again on the same
 * port. The server counts as ready once a TCP connect to its loopback port succeeds. Setup steps
 * run as shell command lines through run, and must turns any non-zero status into an exception.
 */
#include "support/sshd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace oc::testing {
namespace {

// Binding port 0 lets the kernel pick an unused loopback port, which getsockname reads back; the
// socket is closed again before sshd binds that number.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool portOpen(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

void must(const std::string& cmd) {
  if (run(cmd) != 0) throw std::runtime_error("test setup failed: " + cmd);
}

}  // namespace

// std::system returns a wait status: a normal exit gives the command's exit code, and death by a
// signal gives -1.
int run(const std::string& commandLine) {
  int rc = std::system(commandLine.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string Sshd::unavailableReason() {
  if (::geteuid() != 0) return "the test sshd needs root";
  if (::access("/usr/sbin/sshd", X_OK) != 0) return "openssh-server is not installed";
  return "";
}

Sshd::Sshd(const SshdOptions& options) {
  char tmpl[] = "/tmp/oc-sshd-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  ::chmod(dir_.c_str(), 0755);
  // The user is created only when id fails, so later runs reuse it, but its password is set again
  // on every run.
  if (run(std::string("id -u ") + kUser + " >/dev/null 2>&1") != 0)
    must(std::string("useradd -m -s /bin/sh ") + kUser);
  must(std::string("echo '") + kUser + ":" + kPassword + "' | chpasswd");
  must("mkdir -p /run/sshd && chmod 0755 /run/sshd");
  // Two host keys let a restart change the key the server shows, chosen by SshdOptions::hostKey.
  must("ssh-keygen -q -t ed25519 -N '' -f " + dir_ + "/host_a");
  must("ssh-keygen -q -t ed25519 -N '' -f " + dir_ + "/host_b");
  must("ssh-keygen -q -t ed25519 -N '" + std::string(kPassphrase) + "' -f " + dir_ + "/client_key");
  must("ssh-keygen -q -t ed25519 -N '' -f " + dir_ + "/client_key_plain");
  // Both public keys go into the one authorized_keys file, so either client key logs in.
  must("cat " + dir_ + "/client_key.pub " + dir_ + "/client_key_plain.pub > " + dir_ + "/authorized_keys");
  must("chmod 0644 " + dir_ + "/authorized_keys");
  std::string home = std::string("/home/") + kUser;
  char utmpl[256];
  std::snprintf(utmpl, sizeof utmpl, "%s/t-XXXXXX", home.c_str());
  if (!::mkdtemp(utmpl)) throw std::runtime_error("mkdtemp in the test user's home");
  userDir_ = utmpl;
  must(std::string("chown ") + kUser + ": " + userDir_);
  port_ = options.port ? options.port : freePort();
  start(options);
}

Sshd::~Sshd() {
  stop();
  run("rm -rf '" + dir_ + "' '" + userDir_ + "'");
}

void Sshd::start(const SshdOptions& o) {
  std::string config = dir_ + "/sshd_config";
  std::ofstream(config) << "Port " << port_ << "\n"
                        << "ListenAddress 127.0.0.1\nListenAddress ::1\n"
                        << "HostKey " << dir_ << "/host_" << o.hostKey << "\n"
                        << "PidFile " << dir_ << "/sshd.pid\n"
                        << "AuthorizedKeysFile " << dir_ << "/authorized_keys\n"
                        << "StrictModes no\nPubkeyAuthentication yes\n"
                        << "PasswordAuthentication " << (o.passwordAuth ? "yes" : "no") << "\n"
                        << "KbdInteractiveAuthentication " << (o.kbdInteractive ? "yes" : "no") << "\n"
                        << "UsePAM yes\nPermitRootLogin no\nAllowUsers " << kUser << "\n"
                        << "Subsystem sftp internal-sftp\nLogLevel ERROR\nMaxSessions 50\nMaxStartups 50\n";
  // The child sends its stderr to sshd.log. -D keeps sshd in the foreground, so pid_ is the server
  // itself, and -e writes its log to stderr.
  pid_ = ::fork();
  if (pid_ == 0) {
    int log = ::open((dir_ + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) ::dup2(log, 2);
    ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Up to 200 tries 25 ms apart, about 5 s, before the final check.
  for (int i = 0; i < 200 && !portOpen(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  if (!portOpen(port_)) throw std::runtime_error("sshd did not start");
}

// port_ and the key files are kept; options.port is not looked at here.
void Sshd::restart(const SshdOptions& options) {
  stop();
  start(options);
}

void Sshd::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  // Waits up to 100 × 20 ms for the port to stop accepting, so that a following start can bind the
  // same number.
  for (int i = 0; i < 100 && portOpen(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace oc::testing
