#include "remote/sftpclient.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstring>

#include "core/atomic_file.h"
#include "core/cpu.h"
#include "core/fileio.h"
#include "core/paths.h"
#include "remote/sftperror.h"

namespace oc {
namespace {

constexpr long kConnectTimeoutSeconds = 15;
// After the handshake a silent server should not hold a call (and the
// connection's lock) forever.
constexpr long kRequestTimeoutSeconds = 120;

FsStat statFrom(sftp_attributes a) {
  FsStat st;
  switch (a->type) {
    case SSH_FILEXFER_TYPE_DIRECTORY: st.kind = FileKind::Dir; break;
    case SSH_FILEXFER_TYPE_SYMLINK: st.kind = FileKind::Link; break;
    case SSH_FILEXFER_TYPE_REGULAR: st.kind = FileKind::Regular; break;
    default: st.kind = FileKind::Other; break;
  }
  if (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
    st.perm = a->permissions & 07777;
    // Servers that report the type only in the mode bits.
    if (a->type == SSH_FILEXFER_TYPE_UNKNOWN || a->type == 0) {
      if (S_ISDIR(a->permissions)) st.kind = FileKind::Dir;
      else if (S_ISLNK(a->permissions)) st.kind = FileKind::Link;
      else if (S_ISREG(a->permissions)) st.kind = FileKind::Regular;
    }
  }
  st.size = static_cast<int64_t>(a->size);
  st.mtime = static_cast<int64_t>(a->mtime);
  return st;
}

EntryStat entryStatFrom(const FsStat& st) {
  EntryStat e;
  e.isDir = st.isDir();
  e.isSymlink = st.isLink();
  e.size = st.size;
  e.perm = st.perm & 0777;
  e.mtime = st.mtime;
  return e;
}

// Encrypted keys name their cipher (OpenSSH format) or carry an ENCRYPTED header (PEM).
bool keyIsEncrypted(const std::string& text) {
  if (text.find("ENCRYPTED") != std::string::npos) return true;
  static const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
  size_t b = text.find(begin);
  if (b == std::string::npos) return false;
  size_t e = text.find("-----END", b + begin.size());
  std::string body;
  for (size_t i = b + begin.size(); i < e && i < text.size(); ++i)
    if (!std::isspace(static_cast<unsigned char>(text[i]))) body += text[i];
  // "openssh-key-v1\0" then a length-prefixed cipher name: "none" for plain keys.
  static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string raw;
  int val = 0, bits = -8;
  for (char c : body.substr(0, 64)) {
    const char* p = std::strchr(b64, c);
    if (!p || c == '\0') break;
    val = (val << 6) + static_cast<int>(p - b64);
    bits += 6;
    if (bits >= 0) {
      raw += static_cast<char>((val >> bits) & 0xFF);
      bits -= 8;
    }
  }
  const size_t magic = 15;  // "openssh-key-v1\0"
  if (raw.size() < magic + 8) return false;
  uint32_t len = (uint8_t(raw[magic]) << 24) | (uint8_t(raw[magic + 1]) << 16) | (uint8_t(raw[magic + 2]) << 8) |
                 uint8_t(raw[magic + 3]);
  return raw.compare(magic + 4, std::min<size_t>(len, raw.size() - magic - 4), "none") != 0;
}

struct KeyGuard {
  ssh_key key = nullptr;
  ~KeyGuard() {
    if (key) ssh_key_free(key);
  }
};

// Loads the private key; `passphraseUsed` tells whether the password served as its passphrase.
Status loadKey(const ConnectParams& p, KeyGuard& out, bool& passphraseUsed) {
  auto text = readFile(expandHome(p.keyPath));
  if (!text) return wrap("Schlüssel lesen", text.error());
  passphraseUsed = false;
  if (keyIsEncrypted(*text)) {
    if (p.password.empty()) return fail("Schlüssel ist passphrase-geschützt — Passphrase ins Passwort-Feld eintragen");
    if (ssh_pki_import_privkey_base64(text->c_str(), p.password.c_str(), nullptr, nullptr, &out.key) != SSH_OK)
      return fail("Passphrase falsch: Schlüssel lässt sich nicht entschlüsseln");
    passphraseUsed = true;
    return {};
  }
  if (ssh_pki_import_privkey_base64(text->c_str(), nullptr, nullptr, nullptr, &out.key) != SSH_OK)
    return fail("Schlüssel parsen: kein OpenSSH- oder PEM-Schlüssel (PuTTY-.ppk wird nicht unterstützt — OpenSSH-Key verwenden)");
  return {};
}

// Logs in with the methods in their order; true on success.
bool authenticate(ssh_session s, ssh_key key, const std::string* password) {
  int rc = ssh_userauth_none(s, nullptr);
  if (rc == SSH_AUTH_SUCCESS) return true;
  int methods = ssh_userauth_list(s, nullptr);
  if (key && (methods & SSH_AUTH_METHOD_PUBLICKEY)) {
    if (ssh_userauth_publickey(s, nullptr, key) == SSH_AUTH_SUCCESS) return true;
    methods = ssh_userauth_list(s, nullptr);
  }
  if (!password) return false;
  if (methods & SSH_AUTH_METHOD_PASSWORD) {
    if (ssh_userauth_password(s, nullptr, password->c_str()) == SSH_AUTH_SUCCESS) return true;
    methods = ssh_userauth_list(s, nullptr);
  }
  if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
    // Every question of every challenge is answered with the password.
    for (int round = 0; round < 16; ++round) {
      rc = ssh_userauth_kbdint(s, nullptr, nullptr);
      if (rc == SSH_AUTH_SUCCESS) return true;
      if (rc != SSH_AUTH_INFO) return false;
      int n = ssh_userauth_kbdint_getnprompts(s);
      for (int i = 0; i < n; ++i) ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), password->c_str());
    }
  }
  return false;
}

}  // namespace

std::string cleanRemotePath(const std::string& path) {
  if (path.empty()) return "";
  return cleanPath(path);
}

Result<std::shared_ptr<SFTPConn>> connectSFTP(const ConnectParams& p, HostKeyResult& result) {
  KeyGuard key;
  bool passphraseUsed = false;
  if (!p.keyPath.empty()) OC_TRY(loadKey(p, key, passphraseUsed));
  const std::string* password = (!p.password.empty() && !passphraseUsed) ? &p.password : nullptr;
  if (!key.key && !password) return fail("kein Passwort und kein Schlüssel angegeben");

  std::shared_ptr<SFTPConn> conn(new SFTPConn());
  ssh_session s = ssh_new();
  if (!s) return fail("Verbindung fehlgeschlagen: keine SSH-Sitzung");
  conn->ssh_ = s;
  unsigned int port = p.port == 0 ? 22 : static_cast<unsigned int>(p.port);
  long timeout = kConnectTimeoutSeconds;
  int yes = 1;
  bool noConfig = false;
  ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);  // ~/.ssh/config must not redirect us
  ssh_options_set(s, SSH_OPTIONS_HOST, p.host.c_str());
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  if (!p.user.empty()) ssh_options_set(s, SSH_OPTIONS_USER, p.user.c_str());
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
  ssh_options_set(s, SSH_OPTIONS_NODELAY, &yes);
  if (cpuHasFastAesGcm()) {
    // With AES instructions AES-GCM costs both ends about half of what
    // ChaCha20-Poly1305 does, which is what bulk transfers are bound by.
    static const char* kCiphers =
        "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, kCiphers);
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, kCiphers);
  }
  if (Status kh = useKnownHostsFiles(s); !kh) return std::unexpected(kh.error());
  conn->address_ = (p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host) + ":" + std::to_string(port);

  if (ssh_connect(s) != SSH_OK) return fail(std::string("Verbindung fehlgeschlagen: ") + ssh_get_error(s));
  conn->socket_.store(ssh_get_fd(s));
  // The key is checked before any secret is sent to the server.
  if (Status hk = verifyHostKey(s, p.acceptedFingerprint, result); !hk)
    return wrap("Verbindung fehlgeschlagen", hk.error());
  if (!authenticate(s, key.key, password))
    return fail(std::string("Verbindung fehlgeschlagen: Anmeldung abgelehnt") +
                (ssh_get_error(s)[0] ? std::string(" (") + ssh_get_error(s) + ")" : ""));
  long requestTimeout = kRequestTimeoutSeconds;
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &requestTimeout);

  conn->sftp_ = sftp_new(s);
  if (!conn->sftp_ || sftp_init(conn->sftp_) != SSH_OK) {
    std::string why = ssh_get_error(s);
    conn->close();
    return fail("SFTP-Start fehlgeschlagen: " + why);
  }
  return conn;
}

SFTPConn::~SFTPConn() { close(); }

void SFTPConn::close() {
  // Cut first, then wait for the lock: a request blocked on the server sees the
  // socket gone and gives the lock back. Only the first close cuts, and before the
  // session (and with it the descriptor) is freed below.
  if (int fd = socket_.exchange(-1); fd >= 0) ::shutdown(fd, SHUT_RDWR);
  std::lock_guard lock(mu_);
  // Streams still holding one of these channels see the connection closed and never
  // touch it again.
  for (sftp_session channel : transferChannels_) sftp_free(channel);
  transferChannels_.clear();
  spareTransferChannels_.clear();
  if (sftp_) {
    sftp_free(sftp_);
    sftp_ = nullptr;
  }
  if (ssh_) {
    if (ssh_is_connected(ssh_)) ssh_disconnect(ssh_);
    ssh_free(ssh_);
    ssh_ = nullptr;
  }
}

Status SFTPConn::withSession(const std::function<Status(ssh_session)>& fn) {
  std::lock_guard lock(mu_);
  if (!ssh_) return notConnected();
  return fn(ssh_);
}

std::unexpected<Error> SFTPConn::sftpError(const std::string& op, const std::string& path) {
  if (!sftp_) return fail(op + " " + path + ": nicht verbunden", ErrCode::NotConnected);
  return std::unexpected(sftpRequestError(op, path, ssh_, sftp_));
}

std::string SFTPConn::home() {
  auto p = realpath(".");
  return p ? *p : "/";
}

Result<std::string> SFTPConn::realpath(const std::string& path) {
  std::lock_guard lock(mu_);
  if (!sftp_) return fail("nicht verbunden", ErrCode::NotConnected);
  clearSftpStatus(sftp_);
  char* r = sftp_canonicalize_path(sftp_, path.c_str());
  if (!r) return sftpError("realpath", path);
  std::string out = r;
  ssh_string_free_char(r);
  return out;
}

Result<std::vector<FsEntry>> SFTPConn::list(const std::string& dir) {
  std::vector<FsEntry> out;
  {
    std::lock_guard lock(mu_);
    if (!sftp_) return fail("nicht verbunden", ErrCode::NotConnected);
  clearSftpStatus(sftp_);
    sftp_dir d = sftp_opendir(sftp_, dir.c_str());
    if (!d) return sftpError("open", dir);
    while (sftp_attributes a = sftp_readdir(sftp_, d)) {
      std::string name = a->name ? a->name : "";
      if (!name.empty() && name != "." && name != "..") out.push_back({name, statFrom(a)});
      sftp_attributes_free(a);
    }
    bool eof = sftp_dir_eof(d);
    sftp_closedir(d);
    if (!eof) return sftpError("readdir", dir);
  }
  std::sort(out.begin(), out.end(), [](const FsEntry& a, const FsEntry& b) { return a.name < b.name; });
  return out;
}

Result<std::vector<FileEntry>> SFTPConn::listEntries(const std::string& requested) {
  std::string folder = requested;
  if (folder.empty()) {
    OC_ASSIGN_OR_RETURN(folder, realpath("."));
  }
  OC_ASSIGN_OR_RETURN(auto entries, list(folder));
  std::vector<FileEntry> rows;
  rows.reserve(entries.size());
  ModTimeFormatter times;
  for (auto& e : entries) {
    // A name that is "..", or holds a "/", would escape the folder when joined.
    if (e.name == kMetaDirName || e.name.find('/') != std::string::npos) continue;
    std::string path = cleanRemotePath(join(folder, e.name));
    rows.push_back(toEntry(std::move(e.name), std::move(path), entryStatFrom(e.st), times));
    FileEntry& row = rows.back();
    if (row.IsSymlink) {
      if (auto target = stat(row.Path)) row.IsDir = target->isDir();
    }
  }
  // list() sorted the names byte for byte.
  foldersFirst(rows);
  return rows;
}

Result<FsStat> SFTPConn::stat(const std::string& path) {
  std::lock_guard lock(mu_);
  if (!sftp_) return fail("nicht verbunden", ErrCode::NotConnected);
  clearSftpStatus(sftp_);
  sftp_attributes a = sftp_stat(sftp_, path.c_str());
  if (!a) return sftpError("stat", path);
  FsStat st = statFrom(a);
  sftp_attributes_free(a);
  return st;
}

Result<FsStat> SFTPConn::lstat(const std::string& path) {
  std::lock_guard lock(mu_);
  if (!sftp_) return fail("nicht verbunden", ErrCode::NotConnected);
  clearSftpStatus(sftp_);
  sftp_attributes a = sftp_lstat(sftp_, path.c_str());
  if (!a) return sftpError("lstat", path);
  FsStat st = statFrom(a);
  sftp_attributes_free(a);
  return st;
}

#define OC_SFTP_CALL(op, path, call)               \
  do {                                             \
    std::lock_guard lock(mu_);                     \
    if (!sftp_) return fail("nicht verbunden", ErrCode::NotConnected); \
    clearSftpStatus(sftp_);                        \
    if ((call) < 0) return sftpError(op, path);    \
    return {};                                     \
  } while (0)

Status SFTPConn::mkdir(const std::string& path, uint32_t mode) { OC_SFTP_CALL("mkdir", path, sftp_mkdir(sftp_, path.c_str(), mode)); }
Status SFTPConn::renameRaw(const std::string& from, const std::string& to) {
  OC_SFTP_CALL("rename", from + " " + to, sftp_rename(sftp_, from.c_str(), to.c_str()));
}
Status SFTPConn::removeFile(const std::string& path) { OC_SFTP_CALL("remove", path, sftp_unlink(sftp_, path.c_str())); }
Status SFTPConn::removeDir(const std::string& path) { OC_SFTP_CALL("rmdir", path, sftp_rmdir(sftp_, path.c_str())); }
Status SFTPConn::chmod(const std::string& path, uint32_t mode) { OC_SFTP_CALL("chmod", path, sftp_chmod(sftp_, path.c_str(), mode)); }
Status SFTPConn::setTimes(const std::string& path, int64_t atime, int64_t mtime) {
  struct timeval tv[2] = {{static_cast<time_t>(atime), 0}, {static_cast<time_t>(mtime), 0}};
  OC_SFTP_CALL("utimes", path, sftp_utimes(sftp_, path.c_str(), tv));
}
#undef OC_SFTP_CALL

Status SFTPConn::rename(const std::string& from, const std::string& to) {
  // Servers differ on renaming onto an existing entry; ours never replaces one.
  if (lstat(to)) return fail("rename " + from + " " + to + ": File exists", ErrCode::Exists);
  return renameRaw(from, to);
}

Status SFTPConn::replace(const std::string& from, const std::string& to) {
  // Mostly nothing is there yet: then the plain rename is all it takes. It fails
  // when something is there, on the servers whose rename never replaces; on the
  // others it has replaced a file in one step, which is what is asked for.
  Status direct = renameRaw(from, to);
  if (direct) return direct;
  auto existing = lstat(to);
  if (!existing) return direct;
  if (existing->isDir()) return fail("rename " + from + " " + to + ": Ziel ist ein Ordner", ErrCode::IsDir);
  std::string aside = tempSiblingPath(*this, to);
  OC_TRY(renameRaw(to, aside));
  if (Status s = renameRaw(from, to); !s) {
    (void)renameRaw(aside, to);
    return s;
  }
  (void)removeFile(aside);
  return {};
}

std::string SFTPConn::join(std::string_view dir, std::string_view name) const {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

Result<std::string> SFTPConn::readLink(const std::string& path) {
  std::lock_guard lock(mu_);
  if (!sftp_) return fail("nicht verbunden", ErrCode::NotConnected);
  clearSftpStatus(sftp_);
  char* text = sftp_readlink(sftp_, path.c_str());
  if (!text) return sftpError("readlink", path);
  std::string out = text;
  ssh_string_free_char(text);
  return out;
}

Status SFTPConn::symlink(const std::string& text, const std::string& path) {
  std::lock_guard lock(mu_);
  if (!sftp_) return fail("nicht verbunden", ErrCode::NotConnected);
  clearSftpStatus(sftp_);
  if (sftp_symlink(sftp_, text.c_str(), path.c_str()) < 0) return sftpError("symlink", path);
  return {};
}

}  // namespace oc
