// Folder compare and file diff against a folder or file on a server, through the
// page's calls over a real SSH connection. The server runs on this machine, so a
// server path is also a local path: the local calls on the same paths are the
// measure of what the server calls must answer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "compare/filediff.h"
#include "compare/foldercmp.h"
#include "compare/textload.h"
#include "remote/sftpclient.h"
#include "support/media.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::Bridge;
using testing::Sshd;
namespace fsys = std::filesystem;

// One server, one connection and one home for the suite.
class CompareServer : public testing::SshdSuite {
 protected:
  static void SetUpTestSuite() {
    SshdSuite::SetUpTestSuite();
    if (!sshd_) return;
    home_ = new testing::TempHome;
    bridge_ = new Bridge;
    Json session = {{"id", ""},       {"name", "t"},          {"host", "127.0.0.1"}, {"port", sshd_->port()},
                    {"user", Sshd::kUser}, {"keyPath", ""}};
    Json c = bridge_->call("Connect", {session, Sshd::kPassword, ""});
    if (c.value("needConfirm", false)) c = bridge_->call("Connect", {session, Sshd::kPassword, c["fingerprint"]});
    connId_ = c.value("connID", "");
  }
  static void TearDownTestSuite() {
    if (bridge_ && !connId_.empty()) bridge_->call("Disconnect", {connId_});
    delete bridge_;
    delete home_;
    bridge_ = nullptr;
    home_ = nullptr;
    connId_.clear();
    SshdSuite::TearDownTestSuite();
  }
  void SetUp() override {
    SshdSuite::SetUp();
    if (IsSkipped()) return;
    ASSERT_FALSE(connId_.empty()) << "no connection";
  }

  // A file on the server side with a fixed time (ownUp() hands it to the test user).
  static std::string serverFile(const std::string& rel, const std::string& data, int64_t mtime = 1'700'000'000) {
    const std::string path = sshd_->userDir() + "/" + rel;
    fsys::create_directories(fsys::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
    testing::setFileMtime(path, mtime);
    return path;
  }
  static void ownUp() { ASSERT_EQ(testing::run("chown -R octest: '" + sshd_->userDir() + "'"), 0); }
  static std::string localFile(const std::string& rel, const std::string& data, int64_t mtime = 1'700'000'000) {
    home_->writeFile(rel, data);
    testing::setFileMtime(home_->path(rel), mtime);
    return home_->path(rel);
  }

  static inline testing::TempHome* home_ = nullptr;
  static inline Bridge* bridge_ = nullptr;
  static inline std::string connId_;
};

// "rel status" for every row, "/" after folders, in the result's order.
std::vector<std::string> rowsOf(const Json& res) {
  std::vector<std::string> out;
  if (!res.contains("entries") || !res["entries"].is_array()) return out;
  for (const auto& e : res["entries"])
    out.push_back(e["rel"].get<std::string>() + " " + e["status"].get<std::string>() + (e["isDir"].get<bool>() ? "/" : ""));
  return out;
}

TEST_F(CompareServer, FolderComparePairsLikeTheLocalCompare) {
  const std::string L = home_->path("cmpL"), S = sshd_->userDir() + "/cmpS";
  localFile("cmpL/same.txt", "x");
  serverFile("cmpS/same.txt", "x");
  localFile("cmpL/size.txt", "x");
  serverFile("cmpS/size.txt", "xy");
  localFile("cmpL/Sub/time.txt", "x", 2000);
  serverFile("cmpS/Sub/time.txt", "x", 2001);
  localFile("cmpL/Sub/deep/only-left.txt", "");
  serverFile("cmpS/only-right.txt", "");
  localFile("cmpL/img.png", "1");
  serverFile("cmpS/img.jpg", "22");
  localFile("cmpL/build.log", "excluded");
  serverFile("cmpS/Sub/build.log", "excluded");
  serverFile("cmpS/.OrlithTrash/gone.txt", "");
  ownUp();

  const Json exclude = Json::array({"*.log"});
  Json res = bridge_->call("FolderCompareServer", {connId_, L, S, "datesize", exclude, false, 0});
  ASSERT_EQ(res.value("error", "?"), "") << res.dump().substr(0, 300);
  const std::vector<std::string> want = {"Sub same/",      "img.jpg rightOnly",    "img.png leftOnly",
                                         "only-right.txt rightOnly", "same.txt same", "size.txt differs",
                                         "Sub/deep leftOnly/",      "Sub/time.txt differs",
                                         "Sub/deep/only-left.txt leftOnly"};
  EXPECT_EQ(rowsOf(res), want);
  EXPECT_EQ(res["right"], S);
  for (const auto& e : res["entries"]) {
    if (e["rel"] == "Sub/time.txt") { EXPECT_EQ(e["newer"], "right"); }
  }

  // Whatever the options, the server side answers what the same folder answers locally.
  for (bool ignoreExt : {false, true}) {
    for (const char* method : {"datesize", "size"}) {
      Json server = bridge_->call("FolderCompareServer", {connId_, L, S, method, exclude, ignoreExt, 0});
      Json local = bridge_->call("FolderCompare", {L, S, method, exclude, ignoreExt, 0});
      EXPECT_EQ(server, local) << method << " ignoreExt " << ignoreExt;
    }
  }

  // Past the limit both sides stop, the server's workers too.
  Json limited = bridge_->call("FolderCompareServer", {connId_, L, S, "datesize", exclude, false, 3});
  EXPECT_TRUE(limited.value("tooMany", false));
  EXPECT_EQ(limited["scanned"], 4);
  EXPECT_TRUE(limited["entries"].is_null());
}

TEST_F(CompareServer, FolderCompareErrorsAndStop) {
  const std::string L = home_->path("stopL");
  home_->makeDir("stopL");
  for (int i = 0; i < 40; ++i) serverFile("stopS/d" + std::to_string(i % 4) + "/f" + std::to_string(i), "x");
  serverFile("locked/secret.txt", "x");
  ownUp();
  ASSERT_EQ(::chmod((sshd_->userDir() + "/locked").c_str(), 0), 0);

  // A server folder that is not there, not a folder or not readable is an error,
  // not a side without entries.
  for (const std::string& right :
       {sshd_->userDir() + "/missing", sshd_->userDir() + "/stopS/d0/f0", sshd_->userDir() + "/locked"}) {
    Json res = bridge_->call("FolderCompareServer", {connId_, L, right, "datesize", Json::array(), false, 0});
    EXPECT_NE(res.value("error", ""), "") << right;
    EXPECT_NE(res.value("error", "").find(right), std::string::npos) << res.value("error", "");
    EXPECT_TRUE(res["entries"].is_null()) << right;
  }
  EXPECT_TRUE(bridge_->call("FolderCompareServer", {"no-such-conn", L, "/", "datesize", Json::array(), false, 0})
                  .contains("callError"));

  // A stop ends the server walk; the next compare runs whole.
  auto conn = bridge_->app().connection(connId_);
  ASSERT_TRUE(conn);
  FolderCompareRequest req{L, sshd_->userDir() + "/stopS", "datesize", {}, false, 0, conn.get()};
  int events = 0;
  std::atomic<int32_t> stop{0};
  auto stopped = folderCompare(
      req, [&](const std::string&, int64_t, const std::string&) { if (++events == 1) stop = 1; }, JobControl{&stop});
  EXPECT_TRUE(stopped.Cancelled);
  EXPECT_FALSE(stopped.Entries.has_value());
  auto again = folderCompare(req, nullptr);
  EXPECT_FALSE(again.Cancelled);
  ASSERT_TRUE(again.Entries.has_value());
  EXPECT_EQ(again.RightOnly, 44);  // 4 folders, 40 files
}

TEST_F(CompareServer, FileDiffRemoteRowsAndTheLocalErrors) {
  // The fetched copies go to a temporary folder of this test's own.
  const std::string tmp = home_->path("tmp");
  home_->makeDir("tmp");
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const std::string left = localFile("diff/l.txt", "a\r\nb\r\nc\r\nd\r\n");
  const std::string right = serverFile("diff/r.txt", "a\nx\ny\nz\nd", 1'600'000'000);
  ownUp();
  Json d = bridge_->call("FileDiffRemote", {connId_, left, right});
  ASSERT_EQ(d.value("error", "?"), "") << d.dump();
  std::vector<std::string> rows;
  for (const auto& r : d["rows"])
    rows.push_back(r["kind"].get<std::string>() + " " + r["left"].get<std::string>() + "|" + r["right"].get<std::string>());
  EXPECT_EQ(rows, (std::vector<std::string>{"same a|a", "change b|x", "change c|y", "right |z", "same d|d"}));
  EXPECT_EQ(d["left"], left);
  EXPECT_EQ(d["right"], right);
  EXPECT_EQ(d["leftEol"], "\r\n");
  EXPECT_EQ(d["rightEol"], "\n");
  EXPECT_FALSE(d["rightFinalNL"].get<bool>());
  EXPECT_EQ(d["rightMod"], int64_t{1'600'000'000} * 1000);

  // The server file's refusals read as the same file's refusals locally.
  const std::string bin = serverFile("diff/bin.dat", std::string("ab\0cd", 5));
  const std::string big = serverFile("diff/big.txt", "");
  ASSERT_EQ(::truncate(big.c_str(), kTextSizeLimit + 1), 0);
  ownUp();
  const std::string folder = sshd_->userDir() + "/diff";
  for (const std::string& path : {bin, big, folder}) {
    Json remote = bridge_->call("FileDiffRemote", {connId_, left, path});
    Json local = bridge_->call("FileDiff", {left, path});
    EXPECT_NE(local.value("error", ""), "") << path;
    EXPECT_EQ(remote.value("error", "?"), local.value("error", "")) << path;
    EXPECT_TRUE(remote["rows"].empty()) << path;
  }
  // Nothing of the fetched copies is left behind.
  EXPECT_EQ(testing::namesIn(tmp), std::set<std::string>{});
  if (oldTmp) ::setenv("TMPDIR", savedTmp.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace oc
