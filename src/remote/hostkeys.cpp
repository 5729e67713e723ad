#include "remote/hostkeys.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/paths.h"

namespace oc {
namespace {

std::string userKnownHostsFile() {
  auto home = homeDir();
  return home ? joinPath(joinPath(*home, ".ssh"), "known_hosts") : "";
}

bool exists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

Result<std::string> fingerprintOf(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) return fail(ssh_get_error(session));
  unsigned char* hash = nullptr;
  size_t len = 0;
  int rc = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len);
  ssh_key_free(key);
  if (rc != SSH_OK) return fail("Fingerabdruck nicht berechenbar");
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
  ssh_clean_pubkey_hash(&hash);
  if (!text) return fail("Fingerabdruck nicht berechenbar");
  std::string fp = text;
  ssh_string_free_char(text);
  return fp;
}

}  // namespace

std::string appKnownHostsFile() { return configFile("known_hosts"); }

std::vector<std::string> knownHostsFiles() {
  std::string app = appKnownHostsFile();
  int fd = ::open(app.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  std::vector<std::string> files{app};
  if (std::string user = userKnownHostsFile(); exists(user)) files.push_back(user);
  return files;
}

Status useKnownHostsFiles(ssh_session session) {
  auto files = knownHostsFiles();
  // libssh reads two files: its "user" one (ours, also where it would write) and
  // its "global" one (the user's OpenSSH file, or nothing).
  std::string global = files.size() > 1 ? files[1] : "/dev/null";
  if (ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, files[0].c_str()) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, global.c_str()) != SSH_OK)
    return fail(std::string("known_hosts: ") + ssh_get_error(session));
  return {};
}

Status verifyHostKey(ssh_session session, const std::string& accepted, HostKeyResult& result) {
  auto fp = fingerprintOf(session);
  if (!fp) {
    result.status = "error";
    return std::unexpected(fp.error());
  }
  result.fingerprint = *fp;
  switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
      result.status = "match";
      return {};
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      result.status = "mismatch";
      break;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      result.status = "unknown";
      break;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
      result.status = "error";
      return fail(std::string("known_hosts: ") + ssh_get_error(session));
  }
  if (!accepted.empty() && accepted == result.fingerprint) {
    if (Status s = appendAppKnownHost(session); !s) return s;
    result.status = "match";
    return {};
  }
  return fail(result.status == "mismatch" ? "Host-Schlüssel hat sich geändert" : "Host-Schlüssel unbekannt");
}

Status appendAppKnownHost(ssh_session session) {
  char* entry = nullptr;
  if (ssh_session_export_known_hosts_entry(session, &entry) != SSH_OK || !entry)
    return fail(std::string("known_hosts: ") + ssh_get_error(session));
  std::string line = entry;
  ssh_string_free_char(entry);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::string file = appKnownHostsFile();
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return fail("known_hosts: " + systemErrorText(errno));
  // One write with O_APPEND: two acceptances at once each add a whole line.
  ssize_t n = ::write(fd, line.data(), line.size());
  int err = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(line.size())) return fail("known_hosts: " + systemErrorText(n < 0 ? err : EIO));
  return {};
}

}  // namespace oc
