// Host keys: the program's own known_hosts file (read and appended) and the
// user's ~/.ssh/known_hosts (read only), checked for every connection.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

typedef struct ssh_session_struct* ssh_session;

namespace oc {

// What the check found for one connection attempt.
struct HostKeyResult {
  std::string fingerprint;  // "SHA256:" + unpadded Base64
  std::string status;       // "match", "unknown", "mismatch" or "error"
};

std::string appKnownHostsFile();
// The program's file (created empty when missing), then the user's when it exists.
std::vector<std::string> knownHostsFiles();

// Points the session at our files only (never the system-wide one).
Status useKnownHostsFiles(ssh_session session);

// Checks the connected server's key. Unknown or changed keys are accepted only
// when `acceptedFingerprint` equals the key's fingerprint; the key is then
// appended to the program's file. An error for any key that is not accepted.
Status verifyHostKey(ssh_session session, const std::string& acceptedFingerprint, HostKeyResult& result);

// Appends "host keytype base64" ("[host]:port" for other ports than 22).
Status appendAppKnownHost(ssh_session session);

}  // namespace oc
