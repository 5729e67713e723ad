/*
 * Reads, judges and edits known_hosts files for the SSH connections. Two files take part: the
 * program's own file in the configuration folder, created empty when missing, and the user's
 * ~/.ssh/known_hosts when it exists. parseKnownHosts turns text into KnownHostLine entries
 * (optional marker, host patterns or a salted hash, decoded key blob). lineNamesHost matches a
 * name against one entry. judgeHostKey gives the verdict, and the own file decides whenever it
 * lists the host. verifyHostKey applies the verdict to a connecting session and, once the user
 * accepts the shown fingerprint, appendAppKnownHost rewrites the own file through
 * replaceHostEntries. mergeKnownHosts uses the same verdicts on an imported file and adds only
 * keys for unknown hosts.
 */
#include "remote/hostkeys.h"

#include <libssh/libssh.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/paths.h"
#include "fs/local_fs.h"

namespace oc {
namespace {

// "" without a home folder; exists() is then false, so the user's file is left out.
std::string userKnownHostsFile() {
  auto home = homeDir();
  return home ? joinPath(joinPath(*home, ".ssh"), "known_hosts") : "";
}

// The empty check spares a stat call on "".
bool exists(const std::string& path) {
  return !path.empty() && localFs().stat(path).has_value();
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Unpadded text is refused, since the length must be a multiple of 4. EVP_DecodeBlock yields 3
// bytes per 4 characters and counts padding as zero bytes, so the padding is subtracted: "YWI="
// decodes to 3 bytes, less one '=', giving 2.
std::optional<std::string> decodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t pad = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pad;
  // Three or more '=' cannot be valid padding.
  if (pad > 2) return std::nullopt;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// "*" and "?" wildcards, without regard to case.
bool globMatch(std::string_view pattern, std::string_view name) {
  // Backtracking match: starP remembers the last '*' and starN the name position it started from.
  // On a mismatch the star takes one more character. For "a*c" against "abc", the 'c' first fails
  // against 'b', then matches once the star covers "b".
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                         std::tolower(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Empty parts are kept: "a,,b" gives "a", "", "b", and "" gives one empty part, which callers
// skip.
std::vector<std::string_view> splitComma(std::string_view s) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t comma = s.find(',', start);
    parts.push_back(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// Positive and negative matches of a plain pattern list.
struct PatternHits {
  bool positive = false, negative = false;
};

// Positive and negated hits are reported separately, so each caller decides how a negation counts;
// "!" alone is ignored.
PatternHits matchPatterns(std::string_view hosts, const std::string& name) {
  PatternHits hits;
  for (std::string_view p : splitComma(hosts)) {
    bool negated = !p.empty() && p[0] == '!';
    if (negated) p.remove_prefix(1);
    if (p.empty() || !globMatch(p, name)) continue;
    (negated ? hits.negative : hits.positive) = true;
  }
  return hits;
}

// Only spaces and tabs separate fields.
constexpr std::string_view kBlank = " \t";

// The white-space separated fields of a line, with where each begins.
struct Fields {
  std::vector<std::string_view> text;
  std::vector<size_t> at;
};

// The start offsets let replaceHostEntries splice a changed host field back while keeping the rest
// of the line byte for byte.
Fields splitFields(std::string_view line) {
  Fields f;
  size_t i = 0;
  while (true) {
    i = line.find_first_not_of(kBlank, i);
    if (i == std::string_view::npos) return f;
    size_t end = line.find_first_of(kBlank, i);
    f.text.push_back(line.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    f.at.push_back(i);
    if (end == std::string_view::npos) return f;
    i = end;
  }
}

// Handles both "\n" and "\r\n" line ends.
std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Every field is non-empty by construction, so text[0][0] exists; only a '#' at the start of the
// first field makes a comment.
bool isEntry(const Fields& f) { return !f.text.empty() && f.text[0][0] != '#'; }

// The entry of one line that holds one (not blank, not a comment), or why it is no entry.
Result<KnownHostLine> parseEntry(const Fields& f) {
  // k is the index of the hosts field: 0, or 1 after a marker. Fields beyond the key (a comment)
  // are ignored.
  KnownHostLine line;
  size_t k = 0;
  if (f.text[0][0] == '@') {
    line.marker = std::string(f.text[0]);
    if (line.marker != "@revoked" && line.marker != "@cert-authority")
      return fail("unbekannte Markierung " + line.marker);
    k = 1;
  }
  if (f.text.size() < k + 3) return fail("unvollständiger Eintrag");
  line.hosts = std::string(f.text[k]);
  std::string type(f.text[k + 1]);
  std::string b64(f.text[k + 2]);
  // A hashed name "|1|<salt>|<hash>" needs both parts to be valid base64; hosts keeps the raw text
  // as well.
  if (line.hosts.rfind("|1|", 0) == 0) {
    size_t bar = line.hosts.find('|', 3);
    auto salt = bar == std::string::npos ? std::nullopt : decodeBase64(std::string_view(line.hosts).substr(3, bar - 3));
    auto hash = bar == std::string::npos ? std::nullopt : decodeBase64(std::string_view(line.hosts).substr(bar + 1));
    if (!salt || !hash) return fail("ungültiger verschlüsselter Hostname");
    line.salt = *salt;
    line.hash = *hash;
  }
  auto blob = decodeBase64(b64);
  if (!blob) return fail("Schlüssel ist kein gültiges Base64");
  // The key names its own type first; a line whose type and key disagree is damaged.
  if (blob->size() < 4) return fail("Schlüssel zu kurz");
  // The blob starts with a big-endian 32-bit length and then the type name: "ssh-ed25519" has 11
  // characters, so the blob begins 00 00 00 0B. typeLen is checked against size - 4, which the
  // test above keeps from underflowing.
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>((*blob)[i])); };
  uint32_t typeLen = u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
  if (typeLen > blob->size() - 4 || blob->compare(4, typeLen, type) != 0)
    return fail("Schlüsseltyp passt nicht zum Schlüssel");
  // A type that libssh knows is also imported in full as a check; an unknown type passes on the
  // type-name test alone.
  if (enum ssh_keytypes_e kt = ssh_key_type_from_name(type.c_str()); kt != SSH_KEYTYPE_UNKNOWN) {
    ssh_key key = nullptr;
    if (ssh_pki_import_pubkey_base64(b64.c_str(), kt, &key) != SSH_OK) return fail("Schlüssel unlesbar");
    ssh_key_free(key);
  }
  line.keyBlob = std::move(*blob);
  return line;
}

// Calls `each` with every line of `text`, line end included.
template <class F>
void forEachLine(std::string_view text, F each) {
  // A last line without '\n' is still passed on.
  while (!text.empty()) {
    size_t nl = text.find('\n');
    size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
    each(text.substr(0, len));
    text.remove_prefix(len);
  }
}

// Only unmarked lines count, so a @revoked or @cert-authority line alone does not make the own
// file the deciding one.
bool hostListed(const std::vector<KnownHostLine>& lines, const std::string& name) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const KnownHostLine& l) { return l.marker.empty() && lineNamesHost(l, name); });
}

// files[0] is always the own file; files[1] exists only when the user's file does. own and user
// hold their parsed lines.
struct KnownHosts {
  std::vector<std::string> files;
  std::vector<KnownHostLine> own, user;
};

// One damaged line fails the whole file, with a "known_hosts" prefix on the message.
Result<std::vector<KnownHostLine>> loadFile(const std::string& path) {
  auto text = readFile(path);
  if (!text) return wrap("known_hosts", text.error());
  auto lines = parseKnownHosts(*text, path);
  if (!lines) return wrap("known_hosts", lines.error());
  return lines;
}

// Unlike userKnownHostLines, a damaged or unreadable user file fails the load here.
Result<KnownHosts> loadKnownHosts() {
  KnownHosts kh;
  kh.files = knownHostsFiles();
  OC_ASSIGN_OR_RETURN(kh.own, loadFile(kh.files[0]));
  if (kh.files.size() > 1) {
    OC_ASSIGN_OR_RETURN(kh.user, loadFile(kh.files[1]));
  }
  return kh;
}

// The session's host as its known_hosts lines name it.
Result<std::string> sessionHostName(ssh_session session) {
  char* host = nullptr;
  if (ssh_options_get(session, SSH_OPTIONS_HOST, &host) != SSH_OK || !host)
    return fail("known_hosts: kein Hostname");
  std::string h = host;
  ssh_string_free_char(host);
  unsigned int port = 22;
  ssh_options_get_port(session, &port);
  // The name is lowered and bracketed for a non-default port: "Example.org" on port 2222 becomes
  // "[example.org]:2222". Port stays 22 if libssh cannot report one.
  return knownHostsName(lower(h), port);
}

struct ServerKey {
  std::string fingerprint;
  std::string blob;
};

// Both forms are needed: the SHA-256 fingerprint for the user's acceptance, and the raw blob for
// comparison with the entries' keyBlob.
Result<ServerKey> serverKeyOf(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) return fail(ssh_get_error(session));
  ServerKey out;
  unsigned char* hash = nullptr;
  size_t len = 0;
  char* b64 = nullptr;
  int rc = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len);
  int rcBlob = ssh_pki_export_pubkey_base64(key, &b64);
  ssh_key_free(key);
  if (rcBlob == SSH_OK) {
    if (auto blob = decodeBase64(b64)) out.blob = *blob;
    ssh_string_free_char(b64);
  }
  if (rc != SSH_OK || out.blob.empty()) {
    // The hash buffer exists only when the hash call succeeded.
    if (rc == SSH_OK) ssh_clean_pubkey_hash(&hash);
    return fail("Fingerabdruck nicht berechenbar");
  }
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
  ssh_clean_pubkey_hash(&hash);
  if (!text) return fail("Fingerabdruck nicht berechenbar");
  out.fingerprint = text;
  ssh_string_free_char(text);
  return out;
}

}  // namespace

std::string appKnownHostsFile() { return configFile("known_hosts"); }

std::vector<std::string> knownHostsFiles() {
  std::string app = appKnownHostsFile();
  // Made empty when missing; one that exists is left as it is.
  if (auto made = localFs().openWrite(app, 0600)) (void)(*made)->close();
  std::vector<std::string> files{app};
  if (std::string user = userKnownHostsFile(); exists(user)) files.push_back(user);
  return files;
}

// Port 0 counts as the default: ("h", 22) gives "h", ("h", 2222) gives "[h]:2222".
std::string knownHostsName(const std::string& host, unsigned port) {
  if (port == 0 || port == 22) return host;
  return "[" + host + "]:" + std::to_string(port);
}

// Blank and comment lines are skipped. The first bad entry stops collection, and the error names
// `path` and the 1-based line number.
Result<std::vector<KnownHostLine>> parseKnownHosts(const std::string& text, const std::string& path) {
  std::vector<KnownHostLine> lines;
  size_t lineNo = 0;
  Status bad;
  forEachLine(text, [&](std::string_view raw) {
    ++lineNo;
    // Status starts out as success; once it holds an error, later lines are only counted.
    if (!bad) return;
    Fields f = splitFields(withoutLineEnd(raw));
    if (!isEntry(f)) return;
    auto entry = parseEntry(f);
    if (!entry) bad = fail(path + ", Zeile " + std::to_string(lineNo) + ": " + entry.error().message);
    else lines.push_back(std::move(*entry));
  });
  if (!bad) return std::unexpected(bad.error());
  return lines;
}

// A hashed entry is the HMAC-SHA1 of the lowered name keyed with the salt, compared with the
// stored hash. A pattern entry needs a positive match and no negated one.
bool lineNamesHost(const KnownHostLine& line, const std::string& name) {
  if (!line.hash.empty()) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    std::string lname = lower(name);
    if (!HMAC(EVP_sha1(), line.salt.data(), static_cast<int>(line.salt.size()),
              reinterpret_cast<const unsigned char*>(lname.data()), lname.size(), mac, &len))
      return false;
    return len == line.hash.size() && std::memcmp(mac, line.hash.data(), len) == 0;
  }
  PatternHits hits = matchPatterns(line.hosts, name);
  return hits.positive && !hits.negative;
}

HostKeyVerdict judgeHostKey(const std::vector<KnownHostLine>& own, const std::vector<KnownHostLine>& user,
                            const std::string& name, const std::string& keyBlob) {
  // A @revoked line for this key and name, in either file, wins before any match is looked for.
  for (const auto* lines : {&own, &user})
    for (const auto& l : *lines)
      if (l.marker == "@revoked" && l.keyBlob == keyBlob && lineNamesHost(l, name)) return HostKeyVerdict::Revoked;
  // The user's file decides only when the own file has no unmarked line for the host. If own lists
  // the host with key A and the user's file with key B, a server showing B gets Mismatch.
  const auto& deciding = hostListed(own, name) ? own : user;
  bool listed = false;
  for (const auto& l : deciding) {
    if (!l.marker.empty() || !lineNamesHost(l, name)) continue;
    if (l.keyBlob == keyBlob) return HostKeyVerdict::Match;
    listed = true;
  }
  // Mismatch means entries name the host but none has this key; Unknown means no entry names it.
  return listed ? HostKeyVerdict::Mismatch : HostKeyVerdict::Unknown;
}

// Takes this host's trust out of unmarked, unhashed and hashed entries, keeping every other line
// as it is, then appends `entry`.
std::string replaceHostEntries(const std::string& text, const std::string& name, const std::string& entry) {
  std::string out;
  out.reserve(text.size() + entry.size() + 1);
  forEachLine(text, [&](std::string_view raw) {
    Fields f = splitFields(withoutLineEnd(raw));
    if (!isEntry(f) || f.text[0][0] == '@') {
      out += raw;  // comments, revocations and authorities are not trust in a key of this host
      return;
    }
    std::string_view hosts = f.text[0];
    // A hashed line that names the host goes entirely; a hashed line that fails to parse is kept
    // verbatim.
    if (hosts.rfind("|1|", 0) == 0) {
      auto line = parseEntry(f);
      if (!line || !lineNamesHost(*line, name)) out += raw;
      return;
    }
    // A line without a positive match stays as it is, even if a negation in it names the host.
    if (!matchPatterns(hosts, name).positive) {
      out += raw;
      return;
    }
    // Drop the host's own name; a wildcard that still covers it gets an exception.
    std::string kept;
    bool positiveLeft = false;
    for (std::string_view p : splitComma(hosts)) {
      // Exact, wildcard-free copies of the name (case ignored) and empty parts go; negations and
      // wildcards stay.
      if (p.empty() || (p[0] != '!' && p.find_first_of("*?") == std::string_view::npos && lower(std::string(p)) == lower(name)))
        continue;
      if (p[0] != '!') positiveLeft = true;
      if (!kept.empty()) kept += ',';
      kept += p;
    }
    // For "host.a", the line goes. For "host.a,*.a", kept is "*.a", which still matches, so the
    // line becomes "*.a,!host.a".
    if (!positiveLeft) return;  // the line was for this host alone
    PatternHits still = matchPatterns(kept, name);
    if (still.positive && !still.negative) kept += ",!" + name;
    // Leading blanks, type, key and any comment are copied around the new host field.
    out += raw.substr(0, f.at[0]);
    out += kept;
    out += raw.substr(f.at[0] + hosts.size());
  });
  // Keeps the appended entry on a line of its own, and the result ends with a newline.
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += entry;
  if (out.back() != '\n') out += '\n';
  return out;
}

// Any failure, from no home folder to a damaged file, gives an empty list instead of an error.
std::vector<KnownHostLine> userKnownHostLines() {
  std::string path = userKnownHostsFile();
  if (path.empty()) return {};
  auto text = readFile(path);
  if (!text) return {};
  auto lines = parseKnownHosts(*text, path);
  return lines ? std::move(*lines) : std::vector<KnownHostLine>{};
}

// The own text stays verbatim and new lines go after it. Marked and hashed imported lines are
// skipped. Each plain, wildcard-free name is judged against the own and user lines: an Unknown
// host gets a "name type key" line and is noted in added, while a Mismatch or Revoked host is
// noted in kept.
Result<KnownHostsMerge> mergeKnownHosts(const std::string& own, const std::string& imported,
                                        const std::vector<KnownHostLine>& user) {
  OC_ASSIGN_OR_RETURN(std::vector<KnownHostLine> ownLines, parseKnownHosts(own, "known_hosts"));
  KnownHostsMerge merge;
  merge.text = own;
  std::string addedLines;
  std::vector<std::pair<std::string, std::string>> seen;  // (name, key) already added
  auto note = [](std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  };
  size_t lineNo = 0;
  Status bad;
  forEachLine(imported, [&](std::string_view raw) {
    ++lineNo;
    if (!bad) return;
    Fields f = splitFields(withoutLineEnd(raw));
    if (!isEntry(f)) return;
    auto entry = parseEntry(f);
    if (!entry) {
      bad = fail("known_hosts, Zeile " + std::to_string(lineNo) + ": " + entry.error().message);
      return;
    }
    if (!entry->marker.empty() || !entry->hash.empty()) return;
    for (std::string_view p : splitComma(entry->hosts)) {
      if (p.empty() || p[0] == '!' || p.find_first_of("*?") != std::string_view::npos) continue;
      std::string name = lower(std::string(p));
      // ownLines are the lines from before the merge, so `seen` is what stops a repeated (name,
      // key) pair from being added twice. Two different keys for one unknown host both get a line,
      // but the name is noted once.
      switch (judgeHostKey(ownLines, user, name, entry->keyBlob)) {
        case HostKeyVerdict::Match:
          break;
        case HostKeyVerdict::Unknown: {
          std::pair<std::string, std::string> key{name, entry->keyBlob};
          if (std::find(seen.begin(), seen.end(), key) != seen.end()) break;
          seen.push_back(std::move(key));
          // With no marker, fields 1 and 2 are the type and base64 key as imported; a trailing
          // comment is dropped.
          addedLines += name + " " + std::string(f.text[1]) + " " + std::string(f.text[2]) + "\n";
          note(merge.added, name);
          break;
        }
        case HostKeyVerdict::Mismatch:
        case HostKeyVerdict::Revoked:
          note(merge.kept, name);
          break;
      }
    }
  });
  // A bad imported line fails the merge; nothing is added.
  if (!bad) return std::unexpected(bad.error());
  if (!addedLines.empty()) {
    if (!merge.text.empty() && merge.text.back() != '\n') merge.text += '\n';
    merge.text += addedLines;
  }
  return merge;
}

Status useKnownHostsFiles(ssh_session session) {
  OC_ASSIGN_OR_RETURN(KnownHosts kh, loadKnownHosts());
  OC_ASSIGN_OR_RETURN(std::string name, sessionHostName(session));
  // libssh reads two files to learn which key types it should ask the server for
  // first: ours, and the user's only when ours does not name the host.
  std::string other = kh.files.size() > 1 && !hostListed(kh.own, name) ? kh.files[1] : "/dev/null";
  if (ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, kh.files[0].c_str()) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, other.c_str()) != SSH_OK)
    return fail(std::string("known_hosts: ") + ssh_get_error(session));
  return {};
}

Status verifyHostKey(ssh_session session, const std::string& accepted, HostKeyResult& result) {
  // Early failures leave "error"; the fingerprint is filled in before the later steps, so a
  // failure after this point still reports it.
  result.status = "error";
  OC_ASSIGN_OR_RETURN(ServerKey key, serverKeyOf(session));
  result.fingerprint = key.fingerprint;
  OC_ASSIGN_OR_RETURN(std::string name, sessionHostName(session));
  OC_ASSIGN_OR_RETURN(KnownHosts kh, loadKnownHosts());
  switch (judgeHostKey(kh.own, kh.user, name, key.blob)) {
    case HostKeyVerdict::Match:
      result.status = "match";
      return {};
    case HostKeyVerdict::Revoked:
      // A revoked key fails even when the user accepted its fingerprint.
      return fail("Host-Schlüssel wurde widerrufen");
    case HostKeyVerdict::Mismatch:
      result.status = "mismatch";
      break;
    case HostKeyVerdict::Unknown:
      result.status = "unknown";
      break;
  }
  // The acceptance must equal the fingerprint the server shows now; an acceptance given for
  // another key does not pass.
  if (!accepted.empty() && accepted == result.fingerprint) {
    if (Status s = appendAppKnownHost(session); !s) return s;
    result.status = "match";
    return {};
  }
  return fail(result.status == "mismatch" ? "Host-Schlüssel hat sich geändert" : "Host-Schlüssel unbekannt");
}

Status appendAppKnownHost(ssh_session session) {
  char* exported = nullptr;
  if (ssh_session_export_known_hosts_entry(session, &exported) != SSH_OK || !exported)
    return fail(std::string("known_hosts: ") + ssh_get_error(session));
  std::string entry = exported;
  ssh_string_free_char(exported);
  OC_ASSIGN_OR_RETURN(std::string name, sessionHostName(session));
  SettingsLock lock;  // a second acceptance, here or in another running program, waits for ours
  std::string file = appKnownHostsFile();
  auto text = readFile(file);
  // A missing own file counts as empty text; any other read error ends the call before anything is
  // written.
  if (!text && text.error().sysErrno != ENOENT) return wrap("known_hosts", text.error());
  Status s = writeFileAtomic(file, replaceHostEntries(text ? *text : std::string(), name, entry));
  if (!s) return wrap("known_hosts", s.error());
  return {};
}

}  // namespace oc
