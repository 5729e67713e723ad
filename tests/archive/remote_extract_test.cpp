/*
 * Runs extraction on an SSH server through the registry's ExtractRemoteArchive call. The fixture
 * builds on SshdSuite, registers all bindings on an App, connects with the test user's password
 * (confirming the host fingerprint when asked) and keeps the connection id for every call.
 * Archives are written into the user's folder on the same machine, so the results can be read from
 * the local disk. The cases cover names that must not run as shell code, free folder names, tool
 * errors, stopping a running tool, and removing links and special files.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "api/bindings.h"
#include "archive/craft.h"
#include "archive/extract.h"
#include "core/atomic_file.h"
#include "support/sshd.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::Sshd;
namespace fsys = std::filesystem;

class RemoteExtract : public testing::SshdSuite {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    // When SshdSuite::SetUp skipped the test, nothing else is set up and conn stays empty.
    if (IsSkipped()) return;
    registerAllBindings(registry, app);
    // Empty id and keyPath: the connection goes by password alone.
    Json s{{"id", ""}, {"name", "t"}, {"host", "127.0.0.1"}, {"port", sshd_->port()}, {"user", Sshd::kUser}, {"keyPath", ""}};
    Json r = call("Connect", {s, Sshd::kPassword, ""});
    // A first Connect to an unknown host answers needConfirm; the second passes its fingerprint
    // back to accept it.
    if (r.value("needConfirm", false)) r = call("Connect", {s, Sshd::kPassword, r["fingerprint"]});
    ASSERT_TRUE(r.contains("connID")) << r.dump();
    conn = r["connID"];
  }
  void TearDown() override {
    // conn is empty when SetUp returned early, so only a made connection is closed.
    if (!conn.empty()) call("Disconnect", {conn});
  }
  Json call(const std::string& method, Json args) {
    CallOutcome out = registry.call(method, args);
    // Failures come back as {"callError": text}, so every test reads a single Json shape; an empty
    // answer becomes a null Json.
    if (!out.ok) return Json{{"callError", out.text}};
    return out.text.empty() ? Json() : *parseJson(out.text);
  }
  // Writes a file into the test user's folder, owned by the user.
  std::string userFile(const std::string& rel, const std::string& data) {
    std::string path = sshd_->userDir() + "/" + rel;
    fsys::create_directories(fsys::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
    // The files are written by the test process; chown hands the whole folder to the test user, as
    // whom the server's tool runs and writes beside them.
    testing::run("chown -R octest: '" + sshd_->userDir() + "'");
    return path;
  }
  std::string userHome() {
    passwd* pw = ::getpwnam(Sshd::kUser);
    // An empty string when the user is unknown.
    return pw ? pw->pw_dir : "";
  }

  testing::TempHome home;
  EventHub events;
  App app{events};
  Registry registry;
  std::string conn;
};

// Each name carries shell syntax; the folder must be the name without its extension, with the
// quote, backticks and semicolon kept as plain characters.
TEST_F(RemoteExtract, ExtractsOnTheServerIntoAFreshFolder) {
  std::string zip = testing::zipArchive({{"docs/", "", 0755, '5'}, {"docs/a.txt", "alpha"}});
  std::string tgz = testing::gzipOf(testing::tarArchive({{"b.txt", "beta"}}));
  struct {
    std::string name, bytes, folder, file, content;
  } cases[] = {
      {"pack.zip", zip, "pack", "docs/a.txt", "alpha"},
      {"it's $(touch x).zip", zip, "it's $(touch x)", "docs/a.txt", "alpha"},
      {"t`touch y`; rm -rf z.tar.gz", tgz, "t`touch y`; rm -rf z", "b.txt", "beta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string archive = userFile(c.name, c.bytes);
    Json r = call("ExtractRemoteArchive", {conn, archive});
    ASSERT_TRUE(r.contains("folder")) << r.dump();
    EXPECT_EQ(r["folder"].get<std::string>(), sshd_->userDir() + "/" + c.folder);
    EXPECT_EQ(*readFile(sshd_->userDir() + "/" + c.folder + "/" + c.file), c.content);
  }
  // The quoted names ran nothing: no stray files in the user's home or beside the archives.
  std::string h = userHome();
  for (const char* stray : {"x", "y"}) {
    EXPECT_FALSE(fsys::exists(h + "/" + stray)) << stray;
    EXPECT_FALSE(fsys::exists(sshd_->userDir() + "/" + stray)) << stray;
  }
  // Three archives plus three folders make 6; a stray x or y, or a leftover working folder, would
  // raise the count.
  EXPECT_EQ(testing::namesIn(sshd_->userDir()).size(), 6u);
}

TEST_F(RemoteExtract, AnExistingFolderIsNeverWrittenInto) {
  std::string archive = userFile("keep.zip", testing::zipArchive({{"f.txt", "from the archive"}}));
  userFile("keep/f.txt", "the user's own");
  Json r = call("ExtractRemoteArchive", {conn, archive});
  ASSERT_TRUE(r.contains("folder")) << r.dump();
  // keep/ exists already, so the archive goes to keep-2 and the user's file stays as it was.
  EXPECT_EQ(r["folder"].get<std::string>(), sshd_->userDir() + "/keep-2");
  EXPECT_EQ(*readFile(sshd_->userDir() + "/keep/f.txt"), "the user's own");
  EXPECT_EQ(*readFile(sshd_->userDir() + "/keep-2/f.txt"), "from the archive");

  // Failures: the tool's own words; an unsupported name never reaches the server.
  std::string broken = userFile("broken.tar", "this is not a tar archive at all");
  Json bad = call("ExtractRemoteArchive", {conn, broken});
  ASSERT_TRUE(bad.contains("callError")) << bad.dump();
  // The error text must come from the server's tar.
  EXPECT_NE(bad["callError"].get<std::string>().find("tar"), std::string::npos) << bad.dump();
  for (const auto& name : testing::namesIn(sshd_->userDir()))
    EXPECT_FALSE((name.starts_with("broken") && name != "broken.tar") || name.starts_with(".broken.oc-"))
        << "the failed run's folder stayed behind: " << name;
  Json rar = call("ExtractRemoteArchive", {conn, sshd_->userDir() + "/x.rar"});
  EXPECT_EQ(rar.value("callError", ""), kUnsupportedArchive);
  // An unknown connection id fails with the not-connected message.
  Json gone = call("ExtractRemoteArchive", {"s0000000000000000", archive});
  EXPECT_EQ(gone.value("callError", ""), "nicht verbunden");
}

TEST_F(RemoteExtract, AStopEndsTheToolOnTheServerAndRemovesItsFolder) {
  // An archive that is a named pipe nobody writes to: tar waits on it for ever.
  std::string fifo = sshd_->userDir() + "/stuck.tar";
  fsys::create_directories(sshd_->userDir());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  testing::run("chown -R octest: '" + sshd_->userDir() + "'");
  Json answer;
  std::thread extraction([&] { answer = call("ExtractRemoteArchive", {conn, fifo}); });
  // The tool works in a hidden folder; the final name appears only at the end.
  auto working = [&] {
    for (const auto& name : testing::namesIn(sshd_->userDir()))
      if (name.starts_with(".stuck.oc-")) return true;
    return false;
  };
  // Polls for at most 400 × 10 ms, that is 4 seconds, for the hidden working folder.
  for (int i = 0; i < 400 && !working(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(working()) << "the extraction never started";
  // The 300 ms give tar time to block on the pipe before the stop comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the tool is running
  EXPECT_FALSE(fsys::exists(sshd_->userDir() + "/stuck"));
  // ExtractCancel takes no arguments; the blocked call on the other thread must return with the
  // cancelled text.
  call("ExtractCancel", Json::array());
  extraction.join();
  EXPECT_EQ(answer.value("callError", ""), kCancelledText) << answer.dump();
  EXPECT_FALSE(working()) << "the folder of the stopped extraction stayed";
  EXPECT_FALSE(fsys::exists(sshd_->userDir() + "/stuck"));
  // pgrep exits non-zero when no process of the test user has the pipe's path on its command line.
  EXPECT_NE(testing::run("pgrep -u octest -f '" + fifo + "' >/dev/null"), 0) << "tar still runs on the server";

  // The connection goes on, and the next extraction is not stopped by the last stop.
  std::string archive = userFile("after.zip", testing::zipArchive({{"f.txt", "fine"}}));
  // The same connection must still work, and the earlier stop must not cancel this extraction.
  Json r = call("ExtractRemoteArchive", {conn, archive});
  ASSERT_TRUE(r.contains("folder")) << r.dump();
  EXPECT_EQ(*readFile(sshd_->userDir() + "/after/f.txt"), "fine");
}

// What the server's tool makes beyond folders and files goes before the folder is
// shown, and is named in the answer; unzip's warnings are a success with the words.
TEST_F(RemoteExtract, LinksAndSpecialFilesGoAndWarningsAreShown) {
  std::string tar = testing::tarArchive({{"ok.txt", "fine"},
                                         {"sub/", "", 0755, '5'},
                                         {"sub/passwd", "/etc/passwd", 0777, '2'},
                                         {"pipe", "", 0644, '6'}});
  Json r = call("ExtractRemoteArchive", {conn, userFile("odd.tar", tar)});
  ASSERT_TRUE(r.contains("folder")) << r.dump();
  std::string folder = sshd_->userDir() + "/odd";
  EXPECT_EQ(r["folder"].get<std::string>(), folder);
  // The answer names the removed entries by their paths inside the folder; only the file and the
  // emptied sub/ remain.
  EXPECT_EQ(r["removed"], Json::array({"pipe", "sub/passwd"}));
  EXPECT_EQ(testing::namesIn(folder), (std::set<std::string>{"ok.txt", "sub"}));
  EXPECT_TRUE(testing::namesIn(folder + "/sub").empty());
  // A tar run without complaints gives an empty warnings text.
  EXPECT_EQ(r["warnings"], "");

  // unzip skips the climbing part of a name, says so and ends with status 1.
  Json w = call("ExtractRemoteArchive",
                {conn, userFile("warn.zip", testing::zipArchive({{"ok.txt", "fine"}, {"../up.txt", "up"}}))});
  ASSERT_TRUE(w.contains("folder")) << w.dump();
  // unzip's warning still counts as success: the folder is made and the warning text is passed on.
  EXPECT_NE(w["warnings"].get<std::string>(), "");
  EXPECT_EQ(*readFile(sshd_->userDir() + "/warn/ok.txt"), "fine");
  EXPECT_FALSE(fsys::exists(sshd_->userDir() + "/up.txt"));
}

}  // namespace
}  // namespace oc
