#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "api/bindings.h"
#include "core/atomic_file.h"
#include "support/sshd.h"
#include "support/temp_home.h"
#include "transfer/copyjob.h"

namespace oc {
namespace {

using testing::Sshd;
namespace fsys = std::filesystem;
using namespace std::chrono_literals;

constexpr size_t MiB = 1 << 20;

std::string pattern(size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4093 + seed) & 0xFF);
  return s;
}

class SftpCopy : public testing::SshdSuite {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    if (IsSkipped()) return;
    registerAllBindings(registry, app);
    events.attach([this](const std::string& m) {
      if (m.find("\"copy:progress\"") == std::string::npos) return;
      std::lock_guard lock(mu);
      progress.push_back((*parseJson(m))["args"][0]);
    });
    conn = connect();
    ASSERT_FALSE(conn.empty());
    remote = sshd_->userDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    mkRemote("");
  }
  void TearDown() override {
    if (!conn.empty()) call("Disconnect", {conn});
    signalSessions("CONT");
  }

  // A new connection (the host key confirmed on the first one); "" on failure.
  std::string connect() {
    Json s{{"id", ""}, {"name", "t"}, {"host", "127.0.0.1"}, {"port", sshd_->port()}, {"user", Sshd::kUser}, {"keyPath", ""}};
    Json r = call("Connect", {s, Sshd::kPassword, ""});
    if (r.value("needConfirm", false)) r = call("Connect", {s, Sshd::kPassword, r["fingerprint"]});
    return r.value("connID", "");
  }
  Json call(const std::string& method, Json args) {
    CallOutcome out = registry.call(method, args);
    if (!out.ok) return Json{{"callError", out.text}};
    return out.text.empty() ? Json() : *parseJson(out.text);
  }
  // The summary, or "error: <text>".
  std::string copy(bool upload, std::vector<std::string> items, const std::string& dest, const std::string& mode = "replace") {
    Json job = {{"srcConnID", upload ? "" : conn}, {"dstConnID", upload ? conn : ""}, {"items", items},
                {"destDir", dest}, {"srcLocal", upload}, {"dstLocal", !upload}, {"mode", mode}};
    Json r = call("CopyItems", Json::array({job}));
    return r.is_string() ? r.get<std::string>() : "error: " + r.value("callError", r.dump());
  }

  std::string local(const std::string& rel) { return home.path(rel); }
  std::string remotePath(const std::string& rel) { return rel.empty() ? remote : remote + "/" + rel; }
  void mkRemote(const std::string& rel) {
    fsys::create_directories(remotePath(rel));
    testing::run("chown -R octest: '" + sshd_->userDir() + "'");
  }
  void writeRemote(const std::string& rel, const std::string& data) {
    fsys::create_directories(fsys::path(remotePath(rel)).parent_path());
    std::ofstream(remotePath(rel), std::ios::binary) << data;
    testing::run("chown -R octest: '" + sshd_->userDir() + "'");
  }

  // Sends a signal to the server's processes serving connections (children and
  // grandchildren of this test's sshd), never to any other sshd on the machine.
  void signalSessions(const std::string& sig) {
    if (!sshd_) return;
    std::string pid = home.readFile(sshd_->dir() + "/sshd.pid");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    if (pid.empty() || pid == "<missing>") return;
    testing::run("for c in $(pgrep -P " + pid + "); do pkill -" + sig + " -P $c; kill -" + sig + " $c; done 2>/dev/null");
  }

  // A 40 MiB source on one side and a small old file where it goes on the other:
  // upload "big.bin" into the test's server folder, or download "src/big.bin" into "dl".
  void placeBigSourceOverOldTarget(bool upload) {
    if (upload) {
      home.writeFile("big.bin", pattern(160 * MiB));
      writeRemote("big.bin", "old remote");
    } else {
      writeRemote("src/big.bin", pattern(160 * MiB));
      home.writeFile("dl/big.bin", "old local");
    }
  }

  // Waits until a temporary of a running copy in `dir` holds bytes: the copy is then
  // in the middle of its file.
  bool waitForPartialTemp(const std::string& dir) {
    for (int i = 0; i < 20000; ++i) {
      std::error_code ec;
      for (const auto& e : fsys::directory_iterator(dir, ec))
        if (e.path().filename().string().find(".oc-") != std::string::npos && e.file_size(ec) > 0) return true;
      std::this_thread::sleep_for(200us);
    }
    return false;
  }
  std::vector<std::string> temporaries(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fsys::directory_iterator(dir, ec))
      if (e.path().filename().string().find(".oc-") != std::string::npos) out.push_back(e.path().filename());
    return out;
  }

  testing::TempHome home;
  EventHub events;
  App app{events};
  Registry registry;
  std::string conn;
  std::string remote;  // this test's folder on the server, also reachable locally
  std::mutex mu;
  std::vector<Json> progress;
};

TEST_F(SftpCopy, UploadAndDownloadTreesWithTimesAndLargeFiles) {
  std::string big = pattern(16 * MiB + 1);  // the pipelined mode's smallest file
  home.writeFile("up/big.bin", big);
  home.writeFile("up/sub/small.txt", "small");
  home.writeFile("up/empty", "");
  home.makeDir("up/nothing");
  testing::setFileMtime(local("up/big.bin"), 1400000000);
  testing::setFileMtime(local("up/sub/small.txt"), 1400000100);
  writeRemote("dst/up/sub/small.txt", "old");
  ::chmod(remotePath("dst/up/sub/small.txt").c_str(), 0600);

  EXPECT_EQ(copy(true, {local("up")}, remotePath("dst")), "3 kopiert");
  EXPECT_TRUE(home.readFile(remotePath("dst/up/big.bin")) == big);
  EXPECT_EQ(testing::fileMtime(remotePath("dst/up/big.bin")), 1400000000);
  EXPECT_EQ(home.readFile(remotePath("dst/up/sub/small.txt")), "small");
  EXPECT_EQ(fsys::status(remotePath("dst/up/sub/small.txt")).permissions() & fsys::perms::all, fsys::perms(0600))
      << "a replaced file keeps its permissions";
  EXPECT_TRUE(fsys::is_directory(remotePath("dst/up/nothing")));
  EXPECT_TRUE(temporaries(remotePath("dst/up")).empty());

  EXPECT_EQ(copy(false, {remotePath("dst/up")}, local("back")), "3 kopiert");
  EXPECT_TRUE(home.readFile(local("back/up/big.bin")) == big);
  EXPECT_EQ(testing::fileMtime(local("back/up/big.bin")), 1400000000);
  EXPECT_EQ(testing::fileMtime(local("back/up/sub/small.txt")), 1400000100);
  EXPECT_EQ(home.readFile(local("back/up/empty")), "");
  EXPECT_TRUE(temporaries(local("back/up")).empty());

  EXPECT_EQ(copy(false, {remotePath("dst/up/big.bin"), remotePath("dst/up/sub")}, local("back/up"), "merge"),
            "0 kopiert, 2 übersprungen");

  Json both = {{"srcConnID", conn}, {"dstConnID", conn}, {"items", {remotePath("dst")}}, {"destDir", remotePath("x")}};
  EXPECT_EQ(call("CopyItems", Json::array({both})).value("callError", ""), "Server→Server wird nicht unterstützt");
}

// The single-file upload of the pane sends each write as one SFTP message; one
// above the server's 256 KiB limit used to end the connection's SFTP channel.
TEST_F(SftpCopy, SingleFileUploadTakesFilesAboveTheMessageLimit) {
  std::string data = pattern(1 * MiB + 3);
  home.writeFile("one.bin", data);
  Json r = call("Upload", {conn, local("one.bin"), remote});
  EXPECT_FALSE(r.contains("callError")) << r.dump();
  EXPECT_TRUE(home.readFile(remotePath("one.bin")) == data);
}

TEST_F(SftpCopy, ServerNamesAndLinksAreCheckedBeforeTheyBecomeLocalPaths) {
  writeRemote("tree/ok.txt", "ok");
  writeRemote("tree/back\\slash", "x");  // a separator on the page's other platform
  writeRemote("elsewhere/inner/deep.txt", "deep");
  fsys::create_symlink(remotePath("elsewhere"), remotePath("tree/linked"));
  fsys::create_symlink(remotePath("tree"), remotePath("tree/loop"));  // back into its own branch
  fsys::create_symlink("..", remotePath("elsewhere/inner/up"));

  std::string summary = copy(false, {remotePath("tree")}, local("dl"));
  // The bad name and the two links back into their branches are counted, the last
  // (in name order) with its reason.
  EXPECT_EQ(summary, "2 kopiert, 3 Fehler: Link-Schleife: " + remotePath("tree/loop"));
  EXPECT_EQ(home.readFile(local("dl/tree/ok.txt")), "ok");
  EXPECT_EQ(home.readFile(local("dl/tree/linked/inner/deep.txt")), "deep") << "linked folders arrive as real ones";
  EXPECT_FALSE(fsys::exists(local("dl/tree/loop")));
  EXPECT_FALSE(fsys::exists(local("dl/tree/linked/inner/up")));
  EXPECT_FALSE(fsys::exists(local("dl/tree/back\\slash")));
}

// Download and Upload of the pane run on the copy engine's streams: a Disconnect
// in the middle ends them with an error instead of using the freed connection.
TEST_F(SftpCopy, DisconnectDuringASingleFileTransferEndsItCleanly) {
  for (bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    placeBigSourceOverOldTarget(upload);
    auto job = std::async(std::launch::async, [&] {
      return upload ? call("Upload", {conn, local("big.bin"), remote})
                    : call("Download", {conn, remotePath("src/big.bin"), local("dl")});
    });
    ASSERT_TRUE(waitForPartialTemp(upload ? remote : local("dl")));
    signalSessions("STOP");  // held mid-file, so it cannot finish first
    call("Disconnect", {conn});
    signalSessions("CONT");
    ASSERT_EQ(job.wait_for(60s), std::future_status::ready);
    Json r = job.get();
    EXPECT_TRUE(r.contains("callError")) << r.dump();
    EXPECT_TRUE(home.readFile(upload ? remotePath("big.bin") : local("dl/big.bin")) ==
                (upload ? "old remote" : "old local"));
    EXPECT_TRUE(temporaries(local("dl")).empty());
    conn = connect();
    ASSERT_FALSE(conn.empty());
  }
}

// A folder is never replaced by a file of the same name, or a file by a folder,
// on either side; the user's folder stays where it was, nothing is moved aside.
TEST_F(SftpCopy, AFolderAndAFileNeverReplaceEachOther) {
  writeRemote("same/inside.txt", "remote folder content");
  home.writeFile("same", "a file");
  Json up = call("Upload", {conn, local("same"), remote});
  EXPECT_EQ(up.value("callError", ""), "Ziel ist ein Ordner: " + remotePath("same"));
  EXPECT_EQ(home.readFile(remotePath("same/inside.txt")), "remote folder content");
  EXPECT_EQ(temporaries(remote), std::vector<std::string>{});
  EXPECT_EQ(testing::namesIn(remote), std::set<std::string>{"same"});

  writeRemote("src/doc", "remote file");
  home.writeFile("dl/doc/keep", "local folder content");
  EXPECT_EQ(call("Download", {conn, remotePath("src/doc"), local("dl")}).value("callError", ""),
            "Ziel ist ein Ordner: " + local("dl/doc"));
  EXPECT_EQ(home.readFile(local("dl/doc/keep")), "local folder content");

  // A folder of the copy where the target has a file: the file stays, the folder's
  // content is counted as failed with the reason.
  writeRemote("tree/sub/a.txt", "a");
  home.writeFile("back/tree/sub", "a file in the way");
  EXPECT_EQ(copy(false, {remotePath("tree")}, local("back")), "0 kopiert, 2 Fehler: Ziel ist eine Datei: " + local("back/tree/sub"));
  EXPECT_EQ(home.readFile(local("back/tree/sub")), "a file in the way");
}

// Temporary names stay within the 255-byte limit whatever the file's name.
TEST_F(SftpCopy, FilesWithTheLongestNamesTransferAndReplace) {
  std::string name;
  while (name.size() + 2 <= 254) name += "ü";  // 254 bytes, two per character
  home.makeDir("dl");
  for (const char* content : {"first", "second"}) {
    home.writeFile(name, content);
    Json up = call("Upload", {conn, local(name), remote});
    ASSERT_FALSE(up.contains("callError")) << up.dump();
    EXPECT_EQ(home.readFile(remotePath(name)), content);
    Json down = call("Download", {conn, remotePath(name), local("dl")});
    ASSERT_FALSE(down.contains("callError")) << down.dump();
    EXPECT_EQ(home.readFile(local("dl/" + name)), content);
  }
  EXPECT_TRUE(temporaries(remote).empty());
}

// Modes travel as cp would carry them, a link at the target is written through, and
// a file that may not be written is not replaced behind its owner's back.
TEST_F(SftpCopy, ModesLinksAndReadOnlyTargets) {
  struct {
    const char* name;
    mode_t mode;
  } files[] = {{"private.key", 0600}, {"run.sh", 0755}};
  for (const auto& f : files) {
    home.writeFile(std::string("up/") + f.name, "x");
    ::chmod(local(std::string("up/") + f.name).c_str(), f.mode);
    ASSERT_FALSE(call("Upload", {conn, local(std::string("up/") + f.name), remote}).contains("callError"));
    struct stat st{};
    ::stat(remotePath(f.name).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, f.mode) << f.name;
  }

  writeRemote("real/conf.txt", "old conf");
  fsys::create_symlink("real/conf.txt", remotePath("conf"));
  home.writeFile("conf", "new conf");
  ASSERT_FALSE(call("Upload", {conn, local("conf"), remote}).contains("callError"));
  EXPECT_TRUE(fsys::is_symlink(remotePath("conf"))) << "the link stays";
  EXPECT_EQ(home.readFile(remotePath("real/conf.txt")), "new conf");

  writeRemote("ro.txt", "protected");
  ::chmod(remotePath("ro.txt").c_str(), 0444);
  home.writeFile("ro.txt", "overwrite?");
  Json ro = call("Upload", {conn, local("ro.txt"), remote});
  EXPECT_NE(ro.value("callError", "").find("Permission denied"), std::string::npos) << ro.dump();
  EXPECT_EQ(home.readFile(remotePath("ro.txt")), "protected");

  // A download that replaces a local file keeps that file's permissions.
  home.writeFile("dl/ro.txt", "old");
  ::chmod(local("dl/ro.txt").c_str(), 0640);
  ASSERT_FALSE(call("Download", {conn, remotePath("ro.txt"), local("dl")}).contains("callError"));
  struct stat st{};
  ::stat(local("dl/ro.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(home.readFile(local("dl/ro.txt")), "protected");
}

// Cancel in the middle of a large file, both ways: the old target stays byte for
// byte, and no temporary is left on either side.
TEST_F(SftpCopy, CancelMidFileKeepsTheOldTarget) {
  std::string data = pattern(48 * MiB);
  for (bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    std::string target = upload ? remotePath("big.bin") : local("dl/big.bin");
    if (upload) {
      home.writeFile("big.bin", data);
      writeRemote("big.bin", "old remote");
    } else {
      writeRemote("src/big.bin", data);
      home.writeFile("dl/big.bin", "old local");
    }
    std::string old = home.readFile(target);
    auto job = std::async(std::launch::async, [&] {
      return upload ? copy(true, {local("big.bin")}, remote) : copy(false, {remotePath("src/big.bin")}, local("dl"));
    });
    ASSERT_TRUE(waitForPartialTemp(upload ? remote : local("dl")));
    // Held in the middle of the file at once (a fast loopback could finish it before a
    // signal reaches the server), then stopped there.
    call("CopyPause", Json::array({true}));
    call("CopyCancel", Json::array());
    ASSERT_EQ(job.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(job.get(), "abgebrochen — 0 kopiert");
    EXPECT_TRUE(home.readFile(target) == old) << "the old target changed";
    EXPECT_TRUE(temporaries(remote).empty());
    EXPECT_TRUE(temporaries(local("dl")).empty());
  }
}

// The connection breaks during a transfer: the job ends with the file counted as
// failed, and the old target is untouched.
TEST_F(SftpCopy, BrokenConnectionMidFileCountsAFailure) {
  for (bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    placeBigSourceOverOldTarget(upload);
    auto job = std::async(std::launch::async, [&] {
      return upload ? copy(true, {local("big.bin")}, remote) : copy(false, {remotePath("src/big.bin")}, local("dl"));
    });
    ASSERT_TRUE(waitForPartialTemp(upload ? remote : local("dl")));
    // Held mid-file while the server dies, so the transfer cannot finish first.
    call("CopyPause", Json::array({true}));
    signalSessions("KILL");
    call("CopyPause", Json::array({false}));
    ASSERT_EQ(job.wait_for(60s), std::future_status::ready);
    std::string summary = job.get();
    EXPECT_EQ(summary.rfind("0 kopiert, 1 Fehler: ", 0), 0u) << summary;
    EXPECT_TRUE(home.readFile(upload ? remotePath("big.bin") : local("dl/big.bin")) ==
                (upload ? "old remote" : "old local"))
        << "the old target changed";
    if (!upload) {
      EXPECT_TRUE(temporaries(local("dl")).empty());
    }
    // A new connection for the second round.
    call("Disconnect", {conn});
    conn = connect();
    ASSERT_FALSE(conn.empty());
  }
}

TEST_F(SftpCopy, PausedJobMovesNothingRefusesASecondJobAndEndsOnCancel) {
  writeRemote("src/file.bin", pattern(2 * MiB));
  // With the server held, the job waits inside its enumeration, long after it
  // started; the pause is then in place before its first byte.
  signalSessions("STOP");
  auto job = std::async(std::launch::async, [&] { return copy(false, {remotePath("src/file.bin")}, local("dl")); });
  while (!app.jobs().running(JobKind::Copy)) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(200ms);
  call("CopyPause", {true});
  signalSessions("CONT");

  EXPECT_EQ(copy(false, {remotePath("src/file.bin")}, local("other")), "error: " + std::string(kCopyAlreadyRunning));
  EXPECT_EQ(call("CopyRunning", Json::array()), true);
  std::this_thread::sleep_for(1s);  // three reports while paused
  {
    std::lock_guard lock(mu);
    ASSERT_FALSE(progress.empty());
    for (const auto& p : progress) {
      EXPECT_EQ(p["bytesDone"], 0) << "no bytes move while paused";
      EXPECT_EQ(p["stalled"], false);
    }
    EXPECT_EQ(progress.back()["paused"], true);
  }
  call("CopyCancel", Json::array());
  ASSERT_EQ(job.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(job.get(), "abgebrochen — 0 kopiert");
  EXPECT_EQ(call("CopyRunning", Json::array()), false);
  EXPECT_FALSE(fsys::exists(local("dl/file.bin")));
}

}  // namespace
}  // namespace oc
