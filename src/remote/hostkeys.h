// Host keys: the program's own known_hosts file and the user's ~/.ssh/known_hosts
// (only ever read), checked for every connection. For a host the program's file
// names, that file alone decides; the user's file speaks only for hosts ours does
// not name, so a key the user replaced in our file can never come back through the
// other one.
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

// The name a host goes by in known_hosts files: the bare host for port 22 (and 0),
// "[host]:port" for any other port.
std::string knownHostsName(const std::string& host, unsigned port);

// One key line of a known_hosts file.
struct KnownHostLine {
  std::string marker;  // "", "@revoked" or "@cert-authority"
  std::string hosts;   // comma-separated patterns ("*", "?", "!" negates), or "|1|salt|hash"
  std::string salt, hash;  // decoded, for a hashed host name
  std::string keyBlob;     // the key in wire form
};

// The key lines of a known_hosts text. A line that is not a valid entry fails the
// whole file ("<path>, Zeile N: ..."): a damaged file must not quietly drop a key.
Result<std::vector<KnownHostLine>> parseKnownHosts(const std::string& text, const std::string& path);

// Whether the line's host field names `name` (as knownHostsName makes it). Host
// names compare without regard to case; a matching negated pattern rules the line out.
bool lineNamesHost(const KnownHostLine& line, const std::string& name);

enum class HostKeyVerdict { Match, Mismatch, Unknown, Revoked };

// The verdict on `keyBlob` for `name`: the program's lines decide for a host they
// name, the user's lines for any other. A key marked @revoked in either file is
// refused. @cert-authority lines play no part (host certificates are not used).
HostKeyVerdict judgeHostKey(const std::vector<KnownHostLine>& own, const std::vector<KnownHostLine>& user,
                            const std::string& name, const std::string& keyBlob);

// `text` without its trust in `name`, followed by `entry` (one whole line). Lines
// for that host alone go; a line that also names other hosts keeps them (a wildcard
// that still covers the host gets a "!name" exception). Every other line, comments
// and markers included, stays byte for byte.
std::string replaceHostEntries(const std::string& text, const std::string& name, const std::string& entry);

// The key lines of the user's ~/.ssh/known_hosts; none when it is missing, cannot be
// read or is damaged (a connection then reports what is wrong with it).
std::vector<KnownHostLine> userKnownHostLines();

// What a known_hosts text from elsewhere (a settings import) adds to the program's.
struct KnownHostsMerge {
  std::string text;                // the program's text, with the added lines after it
  std::vector<std::string> added;  // hosts that had no key and got the imported one
  std::vector<std::string> kept;   // hosts whose key the import would have changed
};

// Merges `imported` into the program's `own` text without trusting anything
// silently: a host that neither `own` nor the user's `user` lines know (judged as
// for a connection) gets the imported key as a line "name type key"; a host that
// has another key keeps it. Revocations, authorities, hashed names and wildcard
// patterns of the import are left out: they are no key of one named host. Every
// line of `own` stays byte for byte. A damaged text fails ("<path>, Zeile N: ...").
Result<KnownHostsMerge> mergeKnownHosts(const std::string& own, const std::string& imported,
                                        const std::vector<KnownHostLine>& user);

// Loads both files (a damaged or unreadable one fails with "known_hosts: " and the
// cause) and shows libssh the file that decides for the session's host, so that it
// asks a server with several keys for the kind already on file.
Status useKnownHostsFiles(ssh_session session);

// Checks the connected server's key. Unknown or changed keys are accepted only
// when `acceptedFingerprint` equals the key's fingerprint; the key then replaces
// the host's earlier lines in the program's file. An error for any key that is not
// accepted.
Status verifyHostKey(ssh_session session, const std::string& acceptedFingerprint, HostKeyResult& result);

// Writes "host keytype base64" ("[host]:port" for other ports than 22) for the
// session's server key into the program's file in place of that host's earlier
// lines; the file is rewritten whole under the settings lock.
Status appendAppKnownHost(ssh_session session);

}  // namespace oc
