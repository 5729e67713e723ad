#include "remote/sshsession.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/atomic_file.h"
#include "core/cpu.h"
#include "core/paths.h"
#include "core/system.h"
#include "remote/sftpwire.h"

namespace oc {
namespace {

constexpr long kConnectTimeoutSeconds = 15;
// After the handshake a silent server should not hold a call (and the
// session's lock) forever.
constexpr long kRequestTimeoutSeconds = 120;
// SFTP channels for transfers, besides the file system's own.
constexpr size_t kMaxTransferChannels = 4;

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

Result<std::shared_ptr<SshSession>> SshSession::connect(const ConnectParams& p, HostKeyResult& result) {
  KeyGuard key;
  bool passphraseUsed = false;
  if (!p.keyPath.empty()) OC_TRY(loadKey(p, key, passphraseUsed));
  const std::string* password = (!p.password.empty() && !passphraseUsed) ? &p.password : nullptr;
  if (!key.key && !password) return fail("kein Passwort und kein Schlüssel angegeben");

  std::shared_ptr<SshSession> session(new SshSession());
  ssh_session s = ssh_new();
  if (!s) return fail("Verbindung fehlgeschlagen: keine SSH-Sitzung");
  session->ssh_ = s;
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
  session->address_ =
      (p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host) + ":" + std::to_string(port);

  if (ssh_connect(s) != SSH_OK) return fail(std::string("Verbindung fehlgeschlagen: ") + ssh_get_error(s));
  session->socket_.store(ssh_get_fd(s));
  // The key is checked before any secret is sent to the server.
  if (Status hk = verifyHostKey(s, p.acceptedFingerprint, result); !hk)
    return wrap("Verbindung fehlgeschlagen", hk.error());
  if (!authenticate(s, key.key, password))
    return fail(std::string("Verbindung fehlgeschlagen: Anmeldung abgelehnt") +
                (ssh_get_error(s)[0] ? std::string(" (") + ssh_get_error(s) + ")" : ""));
  long requestTimeout = kRequestTimeoutSeconds;
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &requestTimeout);
  return session;
}

SshSession::~SshSession() { close(); }

void SshSession::close() {
  // Cut first, then wait for the lock: a request blocked on the server sees the
  // socket gone and gives the lock back. Only the first close cuts, and before the
  // session (and with it the descriptor) is freed below.
  if (int fd = socket_.exchange(-1); fd >= 0) shutdownSocket(fd);
  std::lock_guard lock(mu_);
  // Holders of one of these channels (streams, the file system) see the session
  // closed and never touch it again.
  for (sftp_session channel : sftpChannels_) sftp_free(channel);
  sftpChannels_.clear();
  transferChannels_.clear();
  spareTransferChannels_.clear();
  if (ssh_) {
    if (ssh_is_connected(ssh_)) ssh_disconnect(ssh_);
    ssh_free(ssh_);
    ssh_ = nullptr;
  }
}

Status SshSession::withSession(const std::function<Status(ssh_session)>& fn) {
  std::lock_guard lock(mu_);
  if (!ssh_) return notConnected();
  return fn(ssh_);
}

sftp_session SshSession::openSftpChannelLocked(std::string& why) {
  if (!ssh_) {
    why = kNotConnected;
    return nullptr;
  }
  sftp_session s = sftp_new(ssh_);
  if (!s || sftp_init(s) != SSH_OK) {
    why = ssh_get_error(ssh_);
    if (s) sftp_free(s);
    return nullptr;
  }
  sftpChannels_.push_back(s);
  return s;
}

sftp_session SshSession::takeTransferChannelLocked() {
  if (!ssh_) return nullptr;
  if (!spareTransferChannels_.empty()) {
    sftp_session s = spareTransferChannels_.back();
    spareTransferChannels_.pop_back();
    return s;
  }
  if (transferChannels_.size() >= kMaxTransferChannels) return nullptr;
  sftp_session s = sftp_new(ssh_);
  if (!s) return nullptr;
  if (sftp_init(s) != SSH_OK) {
    sftp_free(s);
    return nullptr;
  }
  if (writeLen_ == 0) {
    std::optional<uint32_t> len = sftpwire::askWriteLen(s);
    if (!len) {  // the channel is out of step
      sftp_free(s);
      return nullptr;
    }
    writeLen_ = *len;
  }
  sftpChannels_.push_back(s);
  transferChannels_.push_back(s);
  return s;
}

void SshSession::returnTransferChannelLocked(sftp_session channel, bool reusable) {
  if (!ssh_) return;  // freed with the session
  if (reusable) {
    spareTransferChannels_.push_back(channel);
    return;
  }
  std::erase(transferChannels_, channel);
  std::erase(sftpChannels_, channel);
  sftp_free(channel);
}

}  // namespace oc
