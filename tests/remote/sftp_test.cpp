/*
 * Tests the app's SFTP bindings end to end against a test SSH server: host-key trust, the ways of
 * logging in, listings, deletes and mode changes, transfers, streams that outlive their
 * connection, and remote editing. The Sftp fixture points TMPDIR at the throwaway home, registers
 * every binding on its own Registry and App, and records each event the hub emits. Tests go
 * through `call`/`callError` much as a client of the registry would, while `connect` performs the
 * two-step host-key confirmation. Each connection id stored in `open` is disconnected in TearDown.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api/bindings.h"
#include "core/atomic_file.h"
#include "remote/hostkeys.h"
#include "remote/sftpclient.h"
#include "support/sshd.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::Sshd;
namespace fsys = std::filesystem;

// Counts non-empty lines; a file that cannot be opened counts as 0, so "no trusted key yet" and
// "no known-hosts file yet" both read 0.
int lineCount(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  for (std::string l; std::getline(in, l);) n += !l.empty();
  return n;
}

class Sftp : public testing::SshdSuite {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    // When the base suite skips the test, the rest of setup is left out.
    if (IsSkipped()) return;
    home.makeDir("tmp");
    ::setenv("TMPDIR", home.path("tmp").c_str(), 1);  // edit copies land here, one test's only
    registerAllBindings(registry, app);
    // Guarded by the same mutex as `eventsNamed`, so events arriving from other threads (the edit
    // watcher) never meet a reader halfway through a push.
    events.attach([this](const std::string& m) {
      std::lock_guard lock(eventsMu);
      seen.push_back(m);
    });
  }
  void TearDown() override {
    // Every id is disconnected, also ones a test already closed; Disconnect on an id that is not
    // open does nothing (see ClosedConnectionsAnswerNichtVerbunden).
    for (const auto& id : open) call("Disconnect", {id});
    ::unsetenv("TMPDIR");
  }

  Json call(const std::string& method, Json args) {
    CallOutcome out = registry.call(method, args);
    // A failed call becomes an object holding only "callError", so `dump()` in a failure message
    // shows the text, and `contains("connID")` is false.
    if (!out.ok) return Json{{"callError", out.text}};
    return out.text.empty() ? Json() : *parseJson(out.text);
  }
  std::string callError(const std::string& method, Json args) {
    CallOutcome out = registry.call(method, args);
    // Empty means the call succeeded, which is why tests check success with `EXPECT_EQ(..., "")`.
    return out.ok ? "" : out.text;
  }

  // An empty keyPath means password login; the port is always the running test server's.
  Json session(const std::string& host = "127.0.0.1", const std::string& key = "") {
    return Json{{"id", ""}, {"name", "t"}, {"host", host}, {"port", sshd_->port()}, {"user", Sshd::kUser},
                {"keyPath", key}};
  }
  // Connects, trusting the test server's key on first sight.
  std::string connect(Json s, const std::string& password) {
    Json r = call("Connect", {s, password, ""});
    // An unknown or changed host key answers needConfirm with its fingerprint instead of a connID;
    // passing that fingerprint back accepts it. A key already trusted connects on the first call.
    if (r.value("needConfirm", false)) r = call("Connect", {s, password, r["fingerprint"]});
    EXPECT_TRUE(r.contains("connID")) << r.dump();
    std::string id = r.value("connID", "");
    if (!id.empty()) open.push_back(id);
    return id;
  }
  std::string connectPw() { return connect(session(), Sshd::kPassword); }

  std::vector<std::string> eventsNamed(const std::string& name) {
    std::lock_guard lock(eventsMu);
    std::vector<std::string> out;
    for (const auto& m : seen)
      if (m.find("\"event\":\"" + name + "\"") != std::string::npos) out.push_back(m);
    return out;
  }

  // The local copy of an edited file: the one "oc-edit-" folder of this test.
  std::string editCopy(const std::string& name) {
    // Only one edit folder is expected per test because TMPDIR is this test's own; returns "" when
    // no such folder exists yet.
    for (const auto& e : fsys::directory_iterator(home.path("tmp")))
      if (e.path().filename().string().rfind("oc-edit-", 0) == 0) return (e.path() / name).string();
    return "";
  }

  // A folder in the test user's home, owned by the user.
  std::string userPath(const std::string& rel) { return sshd_->userDir() + "/" + rel; }
  void mkUser(const std::string& rel) {
    fsys::create_directories(userPath(rel));
    // The whole user folder is handed to octest after each change, so entries the test process
    // created are accessible to the logged-in user.
    testing::run("chown -R octest: '" + sshd_->userDir() + "'");
  }
  void writeUser(const std::string& rel, const std::string& data) {
    fsys::create_directories(fsys::path(userPath(rel)).parent_path());
    std::ofstream(userPath(rel), std::ios::binary) << data;
    testing::run("chown -R octest: '" + sshd_->userDir() + "'");
  }

  testing::TempHome home;
  EventHub events;
  App app{events};
  Registry registry;
  std::vector<std::string> open;
  std::mutex eventsMu;
  std::vector<std::string> seen;
};

// Walks a host key through first sight, a wrong confirmation, acceptance, silent reuse, and
// replacement after the server restarts with another key.
TEST_F(Sftp, HostKeysAreConfirmedOnceAndChangesAreFlagged) {
  std::string known = appKnownHostsFile();
  Json first = call("Connect", {session(), Sshd::kPassword, ""});
  ASSERT_TRUE(first.value("needConfirm", false)) << first.dump();
  EXPECT_FALSE(first.value("changed", true));
  std::string fp = first.value("fingerprint", "");
  EXPECT_EQ(fp.rfind("SHA256:", 0), 0u) << fp;
  EXPECT_EQ(first.value("host", ""), "127.0.0.1");
  EXPECT_EQ(first.value("port", 0), sshd_->port());
  EXPECT_FALSE(first.contains("connID"));
  EXPECT_FALSE(first.contains("error"));
  // Nothing is written to known hosts until a fingerprint is confirmed.
  EXPECT_EQ(lineCount(known), 0);

  // A fingerprint that does not match the server's key is treated as no confirmation: the call
  // asks again.
  Json wrongFp = call("Connect", {session(), Sshd::kPassword, "SHA256:not-this-one"});
  EXPECT_TRUE(wrongFp.value("needConfirm", false));
  EXPECT_EQ(lineCount(known), 0);

  Json second = call("Connect", {session(), Sshd::kPassword, fp});
  ASSERT_TRUE(second.contains("connID")) << second.dump();
  open.push_back(second["connID"]);
  EXPECT_EQ(lineCount(known), 1);
  // The entry uses the bracketed "[host]:port" form followed by the key type.
  EXPECT_NE(readFile(known)->find("[127.0.0.1]:" + std::to_string(sshd_->port()) + " ssh-ed25519 "), std::string::npos);

  Json third = call("Connect", {session(), Sshd::kPassword, ""});
  ASSERT_TRUE(third.contains("connID")) << third.dump();
  open.push_back(third["connID"]);
  EXPECT_EQ(lineCount(known), 1);

  sshd_->restart({.hostKey = "b"});
  Json changed = call("Connect", {session(), Sshd::kPassword, ""});
  EXPECT_TRUE(changed.value("needConfirm", false)) << changed.dump();
  EXPECT_TRUE(changed.value("changed", false));
  Json accepted = call("Connect", {session(), Sshd::kPassword, changed["fingerprint"]});
  EXPECT_TRUE(accepted.contains("connID")) << accepted.dump();
  if (accepted.contains("connID")) open.push_back(accepted["connID"]);
  EXPECT_EQ(lineCount(known), 1) << "the new key takes the old one's place";
  // Restores the default host key for the tests that follow.
  sshd_->restart({});
}

TEST_F(Sftp, AuthenticationMethodsAndTheirMessages) {
  // The host key is trusted first, so every case below reaches authentication instead of stopping
  // at needConfirm.
  connectPw();  // trusts the host key
  std::string putty = home.path("key.ppk");
  std::ofstream(putty) << "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: x\n";
  struct Case {
    std::string key, password, error;  // error: "" connects, else the start of the message
    std::string suffix = "";
  } cases[] = {
      {"", Sshd::kPassword, ""},
      {"", "wrong", "Verbindung fehlgeschlagen: "},
      {"", "", "kein Passwort und kein Schlüssel angegeben"},
      {sshd_->clientKey(), Sshd::kPassphrase, ""},
      {sshd_->plainClientKey(), "", ""},
      {sshd_->clientKey(), "", "Schlüssel ist passphrase-geschützt — Passphrase ins Passwort-Feld eintragen"},
      {sshd_->clientKey(), "not-the-passphrase", "Passphrase falsch: "},
      {putty, "", "Schlüssel parsen: ", "(PuTTY-.ppk wird nicht unterstützt — OpenSSH-Key verwenden)"},
      {home.path("missing-key"), "", "Schlüssel lesen: "},
  };
  for (const auto& c : cases) {
    Json r = call("Connect", {session("127.0.0.1", c.key), c.password, ""});
    if (c.error.empty()) {
      EXPECT_TRUE(r.contains("connID")) << c.key << ": " << r.dump();
      if (r.contains("connID")) open.push_back(r["connID"]);
      continue;
    }
    std::string err = r.value("error", "");
    // `rfind(prefix, 0) == 0` is a starts-with test: only the start of each message is fixed, the
    // rest carries the library's detail.
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << c.key << " / " << c.password << ": " << err;
    if (!c.suffix.empty()) {
      EXPECT_TRUE(err.ends_with(c.suffix)) << err;
    }
  }
}

TEST_F(Sftp, KeyboardInteractiveAndIpv6) {
  connectPw();
  // With password login off, the same password must still get in by keyboard-interactive.
  sshd_->restart({.passwordAuth = false});
  EXPECT_FALSE(connect(session(), Sshd::kPassword).empty()) << "keyboard-interactive answers with the password";
  sshd_->restart({});
  // Skipping here still leaves the keyboard-interactive check above counted.
  if (testing::run("ip -6 addr show lo 2>/dev/null | grep -q '::1'") != 0) GTEST_SKIP() << "no IPv6 loopback";
  EXPECT_FALSE(connect(session("::1"), Sshd::kPassword).empty());
}

TEST_F(Sftp, PortZeroDialsTheSshPort) {
  // Exit status 0 means something already accepts on port 22, so a second server there cannot
  // start.
  if (testing::run("bash -c 'exec 3<>/dev/tcp/127.0.0.1/22' 2>/dev/null") == 0) GTEST_SKIP() << "port 22 is taken here";
  Sshd on22({.port = 22});
  Json s = session();
  s["port"] = 0;
  // Port 0 in the session must reach the server listening on 22.
  EXPECT_FALSE(connect(s, Sshd::kPassword).empty());
}

TEST_F(Sftp, ClosedConnectionsAnswerNichtVerbunden) {
  std::string id = connectPw();
  call("Disconnect", {id});
  // An id of the right shape that was never opened.
  call("Disconnect", {"s0000000000000000"});  // not open: nothing happens
  EXPECT_EQ(callError("RemoteList", {id, "/"}), "nicht verbunden");
  EXPECT_EQ(callError("RemoteHome", {id}), "nicht verbunden");
}

// Streams hold the session, not the file system: once the connection's object is
// gone (and with it the session), every stream call fails; nothing touches the
// freed channels, also when the streams are destroyed afterwards.
TEST_F(Sftp, StreamsThatOutliveTheirConnectionFailCleanly) {
  std::string id = connectPw();
  mkUser("outlive");
  // 16 MiB, so a reader cut off from its session cannot finish the file from what it already
  // fetched.
  writeUser("outlive/big.bin", std::string(16 << 20, 'x'));  // far more than a reader asks ahead
  auto conn = app.connection(id);
  ASSERT_TRUE(conn);
  const std::string big = userPath("outlive/big.bin");

  // The first four take the transfer channels; the last two use the plain channel.
  std::vector<std::unique_ptr<FileWriter>> writers;
  std::vector<std::unique_ptr<FileReader>> readers;
  auto addWriter = [&](const std::string& name) {
    auto w = conn->openWrite(userPath("outlive/" + name), 0644);
    ASSERT_TRUE(w) << w.error().message;
    writers.push_back(std::move(*w));
  };
  auto addReader = [&] {
    auto r = conn->openRead(big);
    ASSERT_TRUE(r) << r.error().message;
    readers.push_back(std::move(*r));
  };
  addWriter("own.bin");
  for (int i = 0; i < 3; ++i) addReader();
  addReader();
  addWriter("plain.bin");

  std::string chunk(100000, 'y');
  std::vector<char> buf(1 << 20);
  // Each stream succeeds once beforehand, so any failure afterwards comes from the lost
  // connection, not from opening.
  for (auto& r : readers) EXPECT_TRUE(r->read(buf.data(), 100)) << "a read before the end";
  for (auto& w : writers) EXPECT_TRUE(w->write(chunk.data(), chunk.size())) << "a write before the end";

  // Holding the session keeps it inspectable after the connection object is gone.
  std::shared_ptr<SshSession> session = conn->session();
  // Removes the connection from the app, leaving `conn` as its only holder.
  ASSERT_TRUE(app.takeConnection(id));
  conn.reset();  // the last holder of the file system: it closes the session

  for (auto& r : readers) {
    Result<size_t> got = size_t{1};
    // Starts at 1 so the loop runs; it stops on an error, on a 0-byte read (end of file) or after
    // 1000 rounds. With 1 MiB reads a reader still running would hit the end of 16 MiB after about
    // 17 rounds and leave `got` true.
    for (int i = 0; i < 1000 && got && *got > 0; ++i) got = r->read(buf.data(), buf.size());
    ASSERT_FALSE(got) << "a reader must not run on to the end of the file";
    EXPECT_EQ(got.error().code, ErrCode::NotConnected) << got.error().message;
  }
  for (auto& w : writers) {
    Status wrote = w->write(chunk.data(), chunk.size());
    ASSERT_FALSE(wrote);
    EXPECT_EQ(wrote.error().code, ErrCode::NotConnected) << wrote.error().message;
    EXPECT_FALSE(w->close());
  }
  auto ran = session->runCommand("true");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().code, ErrCode::NotConnected);
  // -1 shows the session's socket was closed along with the connection.
  EXPECT_EQ(session->socketFd(), -1);
  readers.clear();
  writers.clear();
}

// Checks sorting and flags of a listing, then four overlapping listings on one connection.
TEST_F(Sftp, ListingsAndConcurrentCallsOnOneConnection) {
  std::string id = connectPw();
  mkUser("list/.orlith-commander");
  mkUser("list/sub");
  writeUser("list/b.txt", "bb");
  writeUser("list/.dot", "");
  ::symlink("sub", userPath("list/to-sub").c_str());
  ::lchown(userPath("list/to-sub").c_str(), 0, 0);

  // The ".orlith-commander" folder is left out of the listing, while ".dot" is listed with hidden
  // set.
  Json rows = call("RemoteList", {id, userPath("list")});
  ASSERT_TRUE(rows.is_array()) << rows.dump();
  std::vector<std::string> names;
  for (auto& r : rows) names.push_back(r["name"]);
  // Folders come first, a link to a folder among them; then files, with ".dot" before "b.txt" in
  // byte order.
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "to-sub", ".dot", "b.txt"}));
  EXPECT_TRUE(rows[1]["isSymlink"].get<bool>());
  EXPECT_TRUE(rows[1]["isDir"].get<bool>());
  EXPECT_TRUE(rows[2]["hidden"].get<bool>());
  EXPECT_EQ(rows[3]["path"], userPath("list/b.txt"));

  // An empty path lists the user's home.
  Json homeRows = call("RemoteList", {id, ""});
  EXPECT_TRUE(homeRows.is_array()) << homeRows.dump();
  EXPECT_EQ(call("RemoteHome", {id}), "/home/octest");

  fsys::create_directories(userPath("big"));
  for (int i = 0; i < 10000; ++i) std::ofstream(userPath("big/f" + std::to_string(i)));
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  // Four listings of 10000 entries run at once; each counts only if it returned every entry.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      Json big = call("RemoteList", {id, userPath("big")});
      if (big.is_array() && big.size() == 10000) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 4) << "overlapping listings on one connection all succeed";
}

// The tree holds a link leading outside it and a link back to its own root, so recursive work must
// not follow links.
TEST_F(Sftp, DeleteChmodAndTransfers) {
  std::string id = connectPw();
  mkUser("tree/a/b");
  writeUser("tree/a/b/f.txt", "x");
  writeUser("tree/top.txt", "t");
  mkUser("outside");
  writeUser("outside/keep.txt", "keep");
  ::symlink(userPath("outside").c_str(), userPath("tree/link-out").c_str());
  ::symlink(userPath("tree").c_str(), userPath("tree/a/loop").c_str());  // a cycle

  // Without the recursive flag a folder that is not empty is refused.
  EXPECT_NE(callError("RemoteDelete", {id, userPath("tree/a"), false}), "");
  // "8" is no octal digit, so the value is rejected before anything changes.
  EXPECT_EQ(callError("RemoteChmod", {id, userPath("tree"), "8", true}), "ungültiger Oktal-Wert \"8\"");
  // A mode without x on folders: the content must be changed before the folder locks us out.
  EXPECT_EQ(callError("RemoteChmod", {id, userPath("tree"), "0644", true}), "");
  struct stat st{};
  ::stat(userPath("tree/a/b/f.txt").c_str(), &st);
  // The file deep inside got the mode although its folders lost x, showing content is changed
  // before its folder.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::stat(userPath("tree/a").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Gives the folders x again so the steps below can enter the tree.
  testing::run("chmod -R u+rwx '" + userPath("tree") + "'");

  // The opposite: "755" repairs a folder at 0000, which must be opened up before its
  // content can be reached.
  mkUser("locked/inner");
  writeUser("locked/inner/f.txt", "x");
  ::chmod(userPath("locked/inner").c_str(), 0);
  ::chmod(userPath("locked").c_str(), 0);
  EXPECT_EQ(callError("RemoteChmod", {id, userPath("locked"), "755", true}), "");
  ::stat(userPath("locked/inner/f.txt").c_str(), &st);
  // Recursive 755 reached the file through two folders that started at 0000.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // A link to a folder is removed as a link; what it points to stays.
  EXPECT_EQ(callError("RemoteDelete", {id, userPath("tree/link-out"), true}), "");
  EXPECT_TRUE(fsys::exists(userPath("outside/keep.txt")));
  // The recursive delete also meets the cycle link "a/loop"; it finishes, and the outside file is
  // still there afterwards.
  EXPECT_EQ(callError("RemoteDelete", {id, userPath("tree"), true}), "");
  EXPECT_FALSE(fsys::exists(userPath("tree")));
  EXPECT_TRUE(fsys::exists(userPath("outside/keep.txt")));

  EXPECT_EQ(callError("RemoteMkdir", {id, userPath("made")}), "");
  // Creating a folder that exists fails.
  EXPECT_NE(callError("RemoteMkdir", {id, userPath("made")}), "");
  EXPECT_EQ(callError("RemoteRename", {id, userPath("made"), userPath("renamed")}), "");
  writeUser("other.txt", "o");
  // Renaming onto an existing name fails rather than replacing it.
  EXPECT_NE(callError("RemoteRename", {id, userPath("renamed"), userPath("other.txt")}), "") << "no silent replace";

  home.writeFile("up/a.txt", "new content");
  writeUser("a.txt", "old");
  // The upload replaces the older remote file of the same name.
  EXPECT_EQ(callError("Upload", {id, home.path("up/a.txt"), sshd_->userDir()}), "");
  EXPECT_EQ(*readFile(userPath("a.txt")), "new content");
  home.makeDir("down");
  EXPECT_EQ(callError("Download", {id, userPath("a.txt"), home.path("down")}), "");
  EXPECT_EQ(*readFile(home.path("down/a.txt")), "new content");
  // A failed download leaves no partial file behind locally.
  EXPECT_NE(callError("Download", {id, userPath("missing.txt"), home.path("down")}), "");
  EXPECT_FALSE(fsys::exists(home.path("down/missing.txt")));
  // Neither transfer may leave a ".oc-" temporary in the remote folder.
  for (const auto& e : fsys::directory_iterator(sshd_->userDir()))
    EXPECT_EQ(e.path().filename().string().find(".oc-"), std::string::npos) << "temporary left: " << e.path();
}

TEST_F(Sftp, EditRoundTripUploadsEverySave) {
  ::setenv("EDITOR", "true", 1);
  std::string id = connectPw();
  writeUser("notes.txt", "v0");
  ASSERT_EQ(callError("EditRemote", {id, userPath("notes.txt")}), "");
  std::string copy = editCopy("notes.txt");
  ASSERT_EQ(*readFile(copy), "v0");

  // Pushing the modification time ahead (10 s, then 20 s) makes each save differ in time from the
  // last, even when written within the same second.
  auto saveAs = [&](const std::string& text, int secondsAhead) {
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << text;
    struct timespec t[2] = {{time(nullptr) + secondsAhead, 0}, {time(nullptr) + secondsAhead, 0}};
    ::utimensat(AT_FDCWD, copy.c_str(), t, 0);
  };
  auto waitFor = [&](auto pred) {
    // Polls up to 100 times at 100 ms, about ten seconds, then reports the final state.
    for (int i = 0; i < 100 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return pred();
  };
  saveAs("v1", 10);
  EXPECT_TRUE(waitFor([&] { return eventsNamed("edit:uploaded").size() == 1; }));
  EXPECT_EQ(*readFile(userPath("notes.txt")), "v1");
  saveAs("v2", 20);
  EXPECT_TRUE(waitFor([&] { return eventsNamed("edit:uploaded").size() == 2; }));
  EXPECT_EQ(*readFile(userPath("notes.txt")), "v2");
  EXPECT_EQ(eventsNamed("edit:uploaded")[0], R"({"event":"edit:uploaded","args":["notes.txt"]})");

  call("Disconnect", {id});
  // With every change uploaded, disconnecting removes the local edit folder.
  EXPECT_TRUE(waitFor([&] { return !fsys::exists(fsys::path(copy).parent_path()); }));
  ::unsetenv("EDITOR");
}

TEST_F(Sftp, EditKeepsChangesThatNeverReachedTheServer) {
  ::setenv("EDITOR", "true", 1);
  std::string id = connectPw();
  mkUser("ro");
  writeUser("ro/doc.txt", "v0");
  ASSERT_EQ(callError("EditRemote", {id, userPath("ro/doc.txt")}), "");
  std::string copy = editCopy("doc.txt");
  ASSERT_EQ(*readFile(copy), "v0");
  // The folder takes no temporary file, but the file itself may be written: the
  // save goes in place, the only way there.
  ::chmod(userPath("ro").c_str(), 0555);
  std::ofstream(copy, std::ios::trunc) << "v1";
  // The time moves 30 s ahead so the watcher sees a change.
  struct timespec t[2] = {{time(nullptr) + 30, 0}, {time(nullptr) + 30, 0}};
  ::utimensat(AT_FDCWD, copy.c_str(), t, 0);
  for (int i = 0; i < 100 && eventsNamed("edit:uploaded").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(eventsNamed("edit:uploaded").size(), 1u);
  EXPECT_EQ(*readFile(userPath("ro/doc.txt")), "v1");
  // A file that may not be written is refused as an open for writing would be: the
  // change cannot reach the server.
  ::chmod(userPath("ro/doc.txt").c_str(), 0444);
  std::ofstream(copy, std::ios::trunc) << "lost?";
  // Another jump, to 60 s ahead, so this save also counts as new.
  t[0].tv_sec = t[1].tv_sec = time(nullptr) + 60;
  ::utimensat(AT_FDCWD, copy.c_str(), t, 0);
  // No event marks a failed upload, so a fixed pause gives the watcher time to try.
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  EXPECT_EQ(*readFile(userPath("ro/doc.txt")), "v1");
  call("Disconnect", {id});
  // Disconnecting with a change that never arrived emits "edit:kept" naming the local copy,
  // instead of deleting it.
  for (int i = 0; i < 50 && eventsNamed("edit:kept").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(eventsNamed("edit:kept").size(), 1u);
  EXPECT_NE(eventsNamed("edit:kept")[0].find(copy), std::string::npos);
  EXPECT_EQ(*readFile(copy), "lost?") << "the unsaved copy stays";
  // The kept copy and the read-only folder are cleaned up by hand.
  fsys::remove_all(fsys::path(copy).parent_path());
  ::chmod(userPath("ro").c_str(), 0755);
  ::unsetenv("EDITOR");
}

}  // namespace
}  // namespace oc
