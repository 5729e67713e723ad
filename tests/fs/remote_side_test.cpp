// Folder size and the undo steps on a server: the same code as locally, over the
// connection's Fs, with links followed the way a server walk does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "api/bindings.h"
#include "support/sshd.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::Sshd;
namespace fsys = std::filesystem;

// Runs against a throwaway sshd and is skipped when one cannot be started here.
TEST(RemoteSide, FolderSizeAndUndoOnAServer) {
  if (auto why = Sshd::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
  Sshd sshd;
  testing::TempHome home;
  EventHub events;
  App app(events);
  Registry r;
  registerAllBindings(r, app);
  // Wraps a registry call: a failed call becomes {"callError": text}, an empty result becomes a
  // null Json, and any other text is parsed.
  auto call = [&](const std::string& method, Json args) -> Json {
    CallOutcome out = r.call(method, args);
    if (!out.ok) return Json{{"callError", out.text}};
    return out.text.empty() ? Json() : *parseJson(out.text);
  };

  std::string u = sshd.userDir();
  auto write = [&](const std::string& rel, const std::string& data) {
    // Creates the parent folders first, so any relative path can be written directly.
    fsys::create_directories(fsys::path(u + "/" + rel).parent_path());
    std::ofstream(u + "/" + rel, std::ios::binary) << data;
  };
  write("tree/sub/a", std::string(10, 'a'));
  write("tree/sub/b", std::string(20, 'b'));
  write("big/f", std::string(100, 'f'));
  fsys::create_directories(u + "/big/inner");
  // Through to-big, DirSize counts tree/sub/a (10), tree/sub/b (20) and big/f (100), 130 bytes in
  // 3 files. Its dirs are sub, the linked big and big/inner, which makes 3; the up link is
  // skipped.
  fsys::create_symlink("../big", u + "/tree/to-big");
  fsys::create_symlink("..", u + "/tree/sub/up");
  write("moved/x", "x");
  fsys::create_directories(u + "/orig");
  write("taken/y", "new");
  write("orig/y", "re-created");
  fsys::create_directories(u + "/made");
  write("filled/new", "");
  write("upload/a/b", "b");
  // The files are made by the test process, so they are handed to the server's login user before
  // it touches them.
  testing::run("chown -R octest: '" + u + "'");

  Json session = {{"id", ""}, {"name", "t"}, {"host", "127.0.0.1"}, {"port", sshd.port()}, {"user", Sshd::kUser},
                  {"keyPath", ""}};
  Json c = call("Connect", {session, Sshd::kPassword, ""});
  // On first contact the server's key is not known yet, so Connect is repeated with the
  // fingerprint it returned.
  if (c.value("needConfirm", false)) c = call("Connect", {session, Sshd::kPassword, c["fingerprint"]});
  ASSERT_TRUE(c.contains("connID")) << c.dump();
  std::string id = c["connID"];

  // A link to a folder is walked and counted as a folder; the link back up is
  // neither entered nor counted.
  EXPECT_EQ(call("DirSize", {id, u + "/tree", false}), (Json{{"size", 130}, {"files", 3}, {"dirs", 3}, {"partial", false}}));

  // The false flag sends the step over the connection's Fs instead of the local one.
  EXPECT_EQ(call("UndoMove", {id, false, u + "/moved/x", u + "/orig/x"}), "");
  EXPECT_TRUE(fsys::exists(u + "/orig/x"));
  EXPECT_EQ(call("UndoMove", {id, false, u + "/moved/x", u + "/orig/x"}), "missing");
  EXPECT_EQ(call("UndoMove", {id, false, u + "/taken/y", u + "/orig/y"}), "exists");
  EXPECT_TRUE(fsys::exists(u + "/taken/y"));

  EXPECT_EQ(call("UndoRmdir", {id, false, u + "/filled"}), "notempty");
  EXPECT_EQ(call("UndoRmdir", {id, false, u + "/made"}), "");
  EXPECT_EQ(call("UndoRmdir", {id, false, u + "/made"}), "missing");

  // The trailing slash is accepted, and the whole tree goes.
  EXPECT_EQ(call("UndoRemoveRemote", {id, u + "/upload/"}), "");
  EXPECT_FALSE(fsys::exists(u + "/upload"));
  EXPECT_EQ(call("UndoRemoveRemote", {id, u + "/upload"}), "missing");

  call("Disconnect", {id});
  // With the connection gone, the undo step answers with the not-connected text as its result,
  // while DirSize fails as a call; big is left untouched.
  EXPECT_EQ(call("UndoRemoveRemote", {id, u + "/big"}), "nicht verbunden");
  EXPECT_EQ(call("DirSize", {id, u + "/big", false}), (Json{{"callError", "nicht verbunden"}}));
  EXPECT_TRUE(fsys::exists(u + "/big/f"));
}

}  // namespace
}  // namespace oc
