// Known-hosts files: which file decides, what accepting a key replaces, and what
// a damaged file, an unreadable file or an impossible port do to a connection.
#include "remote/hostkeys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "api/bindings.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "support/sshd.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::Sshd;

// "type base64" of a public key file.
std::string keyOf(const std::string& pubFile) {
  // Keeps the text up to the second space, dropping the key comment. With no second space the
  // inner find gives npos, so substr keeps everything; a missing file gives "".
  auto text = readFile(pubFile);
  if (!text) return "";
  size_t second = text->find(' ', text->find(' ') + 1);
  return text->substr(0, second);
}

// Fresh ed25519 keys and hashing, from the OpenSSH tools.
class KnownHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without ssh-keygen the fixture skips. Otherwise each test gets three new passphrase-less key
    // pairs.
    if (::access("/usr/bin/ssh-keygen", X_OK) != 0) GTEST_SKIP() << "ssh-keygen is not installed";
    for (const char* k : {"k1", "k2", "k3"})
      ASSERT_EQ(testing::run("ssh-keygen -q -t ed25519 -N '' -f " + home.path(k)), 0);
    k1 = keyOf(home.path("k1.pub"));
    k2 = keyOf(home.path("k2.pub"));
    k3 = keyOf(home.path("k3.pub"));
  }

  // `line` with its host names hashed as OpenSSH hashes them.
  std::string hashed(const std::string& line) {
    // ssh-keygen -H rewrites the file in place with hashed host names, and only the first line is
    // returned.
    home.writeFile("h", line + "\n");
    EXPECT_EQ(testing::run("ssh-keygen -q -H -f " + home.path("h") + " >/dev/null 2>&1"), 0);
    std::string out = home.readFile(home.path("h"));
    return out.substr(0, out.find('\n'));
  }

  std::vector<KnownHostLine> parse(const std::string& text) {
    // "f" is the file name put into error messages, which therefore start with "f, Zeile N".
    auto lines = parseKnownHosts(text, "f");
    EXPECT_TRUE(lines) << lines.error().message;
    // On failure an empty list is returned so the test carries on after the reported EXPECT.
    return lines ? *lines : std::vector<KnownHostLine>{};
  }

  // Wraps the key under a dummy host so the parser yields its blob; at() throws if parsing failed.
  std::string blob(const std::string& key) { return parse("x " + key + "\n").at(0).keyBlob; }

  testing::TempHome home;
  std::string k1, k2, k3;
};

TEST_F(KnownHosts, TheProgramsFileDecidesForTheHostsItNames) {
  auto own = parse("[a.lan]:2222 " + k1 + "\n");
  // The user's file mixes a conflicting key for [a.lan]:2222, a hashed name, a wildcard list with
  // a negation, a revoked key for every host and a certificate authority.
  auto user = parse("[a.lan]:2222 " + k2 + "\n" + hashed("b.lan " + k2) + "\r\n" + "*.corp,!x.corp " + k1 +
                    "\n@revoked * " + k3 + "\n@cert-authority *.lan " + k1 + "\n");
  struct Case {
    const char* name;
    const std::string& key;
    HostKeyVerdict want;
  } cases[] = {
      {"[a.lan]:2222", k1, HostKeyVerdict::Match},
      {"[a.lan]:2222", k2, HostKeyVerdict::Mismatch},  // the user's file still has it: ours decides
      {"[A.LAN]:2222", k1, HostKeyVerdict::Match},
      {"b.lan", k2, HostKeyVerdict::Match},  // hashed names are found
      {"b.lan", k1, HostKeyVerdict::Mismatch},
      {"[b.lan]:2222", k2, HostKeyVerdict::Unknown},
      {"db.corp", k1, HostKeyVerdict::Match},
      {"x.corp", k1, HostKeyVerdict::Unknown},  // excepted from the wildcard
      {"new.lan", k1, HostKeyVerdict::Unknown},  // authorities vouch for certificates only
      {"new.lan", k3, HostKeyVerdict::Revoked},
  };
  // Together the cases show several rules. Our file overrides the user's for hosts it names. Names
  // match case-insensitively. "[b.lan]:2222" is a different host from "b.lan". A "!" entry removes
  // a host from its wildcard line. An authority line never vouches for a plain key. A revoked key
  // is Revoked for any host.
  for (const auto& c : cases)
    EXPECT_EQ(judgeHostKey(own, user, c.name, blob(c.key)), c.want) << c.name << " " << c.key.substr(0, 30);
}

TEST_F(KnownHosts, AcceptingReplacesOnlyTheTrustInThatHost) {
  std::string name = "[h.lan]:2222";
  std::string hashedLine = hashed(name + " " + k1);
  std::string text = "# kept as it is\n" + name + " " + k1 + "\n" + "other.lan " + k1 + "\r\n" + "a.lan," + name +
                     ",b.lan\t" + k2 + " a comment\n" + "*.lan,[*]:2222 " + k2 + "\n" + "@revoked " + name + " " +
                     k3 + "\n" + hashedLine + "\n" + "[h.lan]:22 " + k1;
  std::string entry = name + " " + k3 + "\n";
  std::string want = "# kept as it is\nother.lan " + k1 + "\r\n" + "a.lan,b.lan\t" + k2 + " a comment\n" +
                     "*.lan,[*]:2222,!" + name + " " + k2 + "\n" + "@revoked " + name + " " + k3 + "\n" +
                     "[h.lan]:22 " + k1 + "\n" + entry;
  // The expected text shows what replacing does. Lines naming only this host go, and so do hashed
  // lines for it. The name is cut out of name lists, and "!name" is added to wildcard lines that
  // would still match. Comments, @revoked lines, the other port and each line's ending stay. The
  // new entry is appended after a newline is added to the unterminated last line.
  std::string got = replaceHostEntries(text, name, entry);
  EXPECT_EQ(got, want);
  // The wildcard line no longer covers the host, so k2 meets the new k3 entry and gives Mismatch.
  EXPECT_EQ(judgeHostKey(parse(got), {}, name, blob(k2)), HostKeyVerdict::Mismatch);
  EXPECT_EQ(replaceHostEntries("", name, entry), entry);
}

TEST_F(KnownHosts, DamagedLinesFailTheWholeFileNamingTheLine) {
  std::string key64 = k1.substr(k1.find(' ') + 1);
  struct Case {
    std::string text;
    const char* want;  // "" for a file that is fine
  } cases[] = {
      {"\n  \n# only comments\r\n", ""},
      {"h " + k1 + "\n\nh ssh-ed25519\n", "f, Zeile 3: unvollständiger Eintrag"},
      {"h ssh-ed25519 @@@@" + key64 + "\n", "f, Zeile 1: Schlüssel ist kein gültiges Base64"},
      {"h ssh-rsa " + key64 + "\n", "f, Zeile 1: Schlüsseltyp passt nicht zum Schlüssel"},
      {"h ssh-ed25519 " + key64.substr(0, 40) + "\n", "f, Zeile 1: Schlüssel unlesbar"},
      {"@marked h " + k1 + "\n", "f, Zeile 1: unbekannte Markierung @marked"},
      {"|1|nothash " + k1 + "\n", "f, Zeile 1: ungültiger verschlüsselter Hostname"},
  };
  // One bad line fails the whole file. Line numbers count blank lines, so the third case reports
  // Zeile 3. rfind(want, 0) == 0 tests that the message starts with want.
  for (const auto& c : cases) {
    auto lines = parseKnownHosts(c.text, "f");
    if (!*c.want) {
      EXPECT_TRUE(lines) << c.text;
    } else {
      ASSERT_FALSE(lines) << c.text;
      EXPECT_EQ(lines.error().message.rfind(c.want, 0), 0u) << lines.error().message;
    }
  }
}

// Calls Connect through the registry as the page does.
class ConnectChecks : public ::testing::Test {
 protected:
  // Registering every binding lets connect() reach Connect by name, the same way the page does.
  ConnectChecks() { registerAllBindings(registry, app); }
  Json connect(int64_t port, const std::string& accepted = "") {
    Json s{{"id", ""}, {"name", "t"}, {"host", "127.0.0.1"}, {"port", port}, {"user", Sshd::kUser}, {"keyPath", ""}};
    // Arguments are the session, the password and the fingerprint the user accepted, "" for none.
    CallOutcome out = registry.call("Connect", Json::array({s, Sshd::kPassword, accepted}));
    EXPECT_TRUE(out.ok) << out.text;  // Connect answers every failure in its result
    // parseJson's result is dereferenced unchecked, so Connect's text must be JSON.
    return *parseJson(out.text);
  }
  testing::TempHome home;
  EventHub events;
  App app{events};
  Registry registry;
};

TEST_F(ConnectChecks, PortsOutsideTheRangeAreRefusedBeforeDialling) {
  // 65536+22 and 4294967296+22 both wrap to 22 when cut to 16 or 32 bits. The message repeats the
  // number as given, showing it was rejected before any narrowing.
  for (int64_t port : {int64_t{-1}, int64_t{65536}, int64_t{65536 + 22}, int64_t{4294967296 + 22}}) {
    Json r = connect(port);
    EXPECT_EQ(r.value("error", ""), "Ungültiger Port " + std::to_string(port) + " — erlaubt sind 1 bis 65535")
        << r.dump();
    EXPECT_FALSE(r.contains("needConfirm"));
  }
}

TEST_F(ConnectChecks, ADamagedOrUnreadableKnownHostsFileStopsEveryConnection) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string want;
  } cases[] = {
      {"own file damaged", [&] { home.writeFile(".config/OrlithCommander/known_hosts", "h ssh-ed25519 AAAA\n"); },
       "known_hosts: " + home.configPath("known_hosts") + ", Zeile 1: "},
      {"own file unreadable", [&] { home.makeDir(".config/OrlithCommander/known_hosts"); },
       "known_hosts: lesen " + home.configPath("known_hosts") + ": "},
      {"user's file damaged", [&] { home.writeFile(".ssh/known_hosts", "# ok\nh\n"); },
       "known_hosts: " + home.path(".ssh/known_hosts") + ", Zeile 2: unvollständiger Eintrag"},
  };
  for (const auto& c : cases) {
    // Both folders are cleared before each case so an earlier case's file cannot decide the next
    // one.
    std::filesystem::remove_all(home.path(".config/OrlithCommander"));
    std::filesystem::remove_all(home.path(".ssh"));
    c.make();
    // Nothing listens on port 1: without the check the answer would be a refused connection.
    Json r = connect(1);
    // Only the start of the message is compared; the rest, such as the system's read error, may
    // vary.
    EXPECT_EQ(r.value("error", "").rfind(c.want, 0), 0u) << c.what << ": " << r.dump();
  }
}

// Runs a real SSH server from SshdSuite. SetUp registers the bindings only when the suite is not
// skipped.
class HostKeys : public testing::SshdSuite {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    if (IsSkipped()) return;
    registerAllBindings(registry, app);
  }
  void TearDown() override {
    // Every connection opened through connect() is closed, and the server goes back to its default
    // options for the next test.
    for (const auto& id : open) registry.call("Disconnect", Json::array({id}));
    if (sshd_) sshd_->restart({});
  }
  Json connect(const std::string& accepted = "") {
    Json s{{"id", ""}, {"name", "t"}, {"host", "127.0.0.1"}, {"port", sshd_->port()}, {"user", Sshd::kUser},
           {"keyPath", ""}};
    CallOutcome out = registry.call("Connect", Json::array({s, Sshd::kPassword, accepted}));
    Json r = *parseJson(out.text);
    // Only successful answers carry connID; those are recorded for TearDown.
    if (r.contains("connID")) open.push_back(r["connID"]);
    return r;
  }
  // The bracketed name with the port is the form under which entries are written and matched.
  std::string name() { return "[127.0.0.1]:" + std::to_string(sshd_->port()); }
  std::string hostKey(const char* which) { return keyOf(sshd_->dir() + "/host_" + std::string(which) + ".pub"); }

  testing::TempHome home;
  EventHub events;
  App app{events};
  Registry registry;
  std::vector<std::string> open;
};

TEST_F(HostKeys, AcceptingAChangedKeyTakesTheOldOneOutOfTrust) {
  std::string known = appKnownHostsFile();
  std::string other = "other.lan " + hostKey("a") + "\n";
  home.writeFile(".config/OrlithCommander/known_hosts", other);
  Json first = connect();
  // A host in neither file asks for confirmation and returns the fingerprint to accept.
  ASSERT_TRUE(first.value("needConfirm", false)) << first.dump();
  ASSERT_TRUE(connect(first["fingerprint"]).contains("connID"));

  sshd_->restart({.hostKey = "b"});
  Json changed = connect();
  ASSERT_TRUE(changed.value("changed", false)) << changed.dump();
  ASSERT_TRUE(connect(changed["fingerprint"]).contains("connID"));
  // Accepting the changed key replaces only this host's entry: other.lan stays, and the file ends
  // with the new key line.
  EXPECT_EQ(home.readFile(known), other + name() + " " + hostKey("b") + "\n");
  struct stat st{};
  ASSERT_EQ(::stat(known.c_str(), &st), 0);
  // The known-hosts file is written with owner-only permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The server shows the old key again: that is a change, not a known key.
  sshd_->restart({.hostKey = "a"});
  Json back = connect();
  // Key a was replaced by b, so seeing a again is reported as a changed key.
  EXPECT_TRUE(back.value("needConfirm", false)) << back.dump();
  EXPECT_TRUE(back.value("changed", false));
}

TEST_F(HostKeys, TheUsersFileIsOnlyReadAndOnlyForHostsOursDoesNotName) {
  std::string userFile = home.path(".ssh/known_hosts");
  std::string userText = "# mine\n" + name() + " " + hostKey("a") + "\n";
  home.writeFile(".ssh/known_hosts", userText);

  Json trusted = connect();  // known from the user's file: no question
  EXPECT_TRUE(trusted.contains("connID")) << trusted.dump();
  // Trust found in the user's file writes nothing to ours.
  EXPECT_EQ(home.readFile(appKnownHostsFile()), "");

  home.writeFile(".config/OrlithCommander/known_hosts", name() + " " + hostKey("b") + "\n");
  Json changed = connect();
  // Our file names the host, so its key b decides, even though the user's file lists a.
  ASSERT_TRUE(changed.value("changed", false)) << "our file names the host with another key: " << changed.dump();
  ASSERT_TRUE(connect(changed["fingerprint"]).contains("connID"));
  EXPECT_EQ(home.readFile(appKnownHostsFile()), name() + " " + hostKey("a") + "\n");
  // Accepting writes only to our file; the user's file keeps its exact text.
  EXPECT_EQ(home.readFile(userFile), userText);
}

}  // namespace
}  // namespace oc
