/*
 * Drives the local undo steps through the bound call registry, as the UI would: moving an item
 * back, removing a created folder, and removing an uploaded tree through the Fs interface. Each
 * step answers with an empty string on success, with a short status word such as missing, exists
 * or notempty, or with an OS error text. Steps given a connection id with the local flag off
 * answer with the not-connected text and leave local files alone.
 */
#include "fs/undo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/bindings.h"
#include "fs/local_fs.h"
#include "support/temp_home.h"

namespace oc {
namespace {

// Uses lstat so a dangling link still counts as existing.
bool exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// Holds a registry with every binding registered; events is declared before app because app is
// built from it in declaration order.
struct Bound {
  EventHub events;
  App app{events};
  Registry r;
  Bound() { registerAllBindings(r, app); }
  // Expects the call to succeed and its result to be a JSON string; value() throws if the text
  // does not parse.
  std::string call(const std::string& method, Json args) {
    CallOutcome out = r.call(method, args);
    EXPECT_TRUE(out.ok) << method << ": " << out.text;
    return parseJson(out.text).value().get<std::string>();
  }
};

TEST(Undo, MoveBack) {
  testing::TempHome home;
  Bound b;
  home.writeFile("moved/f", "x");
  home.makeDir("orig");
  // The arguments are connection id, local flag, current place, earlier place; a leading ~ is
  // accepted and resolved against the home.
  EXPECT_EQ(b.call("UndoMove", {"", true, "~/moved/f", "~/orig/f"}), "");
  EXPECT_EQ(home.readFile(home.path("orig/f")), "x");
  // Once the item is back, the same step finds nothing at the current place and reports missing.
  EXPECT_EQ(b.call("UndoMove", {"", true, home.path("moved/f"), home.path("orig/f")}), "missing");

  home.writeFile("moved/g", "new");
  home.writeFile("orig/g", "re-created");
  // When something already occupies the earlier place, nothing moves and both files keep their
  // content.
  EXPECT_EQ(b.call("UndoMove", {"", true, home.path("moved/g"), home.path("orig/g")}), "exists");
  EXPECT_EQ(home.readFile(home.path("moved/g")), "new");
  EXPECT_EQ(home.readFile(home.path("orig/g")), "re-created");

  // A dangling link still is an item to move back; the earlier place's folder is gone.
  ::symlink("nowhere", home.path("moved/link").c_str());
  // The parent folder gone does not turn into missing: the OS error text comes back and the link
  // stays where it was.
  std::string failed = b.call("UndoMove", {"", true, home.path("moved/link"), home.path("gone/link")});
  EXPECT_NE(failed.find("No such file or directory"), std::string::npos) << failed;
  EXPECT_TRUE(exists(home.path("moved/link")));
}

TEST(Undo, MovingOutOfTheTrashForgetsItsRecord) {
  testing::TempHome home;
  Bound b;
  home.writeFile("docs/a.txt", "keep me");
  // Trashes through the binding, then reads the trashed path from the JSON result.
  CallOutcome trashed = b.r.call("LocalTrash", Json::array({home.path("docs/a.txt")}));
  std::string inTrash = parseJson(trashed.text).value()["path"];
  std::string info = home.path(".local/share/Trash/info/a.txt.trashinfo");
  ASSERT_TRUE(exists(info));
  // Moving the item from the trash back to its old place must also delete its .trashinfo.
  EXPECT_EQ(b.call("UndoMove", {"", true, inTrash, home.path("docs/a.txt")}), "");
  EXPECT_EQ(home.readFile(home.path("docs/a.txt")), "keep me");
  EXPECT_FALSE(exists(info)) << "the trash must not keep a record of an item that left it";
}

TEST(Undo, RemoveCreatedFolders) {
  testing::TempHome home;
  Bound b;
  home.makeDir("made");
  home.makeDir("filled");
  home.writeFile("filled/new", "");
  // A folder with content is refused with notempty and its file stays.
  EXPECT_EQ(b.call("UndoRmdir", {"", true, home.path("filled")}), "notempty");
  EXPECT_TRUE(exists(home.path("filled/new")));
  EXPECT_EQ(b.call("UndoRmdir", {"", true, "~/made"}), "");
  EXPECT_FALSE(exists(home.path("made")));
  EXPECT_EQ(b.call("UndoRmdir", {"", true, home.path("made")}), "missing");
}

// Calls undoRemoveVia directly with a LocalFs, which the remote side uses with its own Fs.
TEST(Undo, RemoveTreeThroughTheFsInterface) {
  // The server side runs the same code over its own Fs.
  testing::TempHome home;
  LocalFs fs;
  home.writeFile("upload/a/b", "x");
  home.writeFile("outside/keep", "x");
  ::symlink(home.path("outside").c_str(), home.path("upload/a/link").c_str());
  // The trailing slash is accepted. The link inside the tree is removed as a link, so outside/keep
  // survives.
  EXPECT_EQ(undoRemoveVia(fs, home.path("upload/")), "");
  EXPECT_FALSE(exists(home.path("upload")));
  EXPECT_TRUE(exists(home.path("outside/keep")));
  // A second removal of the same tree reports missing.
  EXPECT_EQ(undoRemoveVia(fs, home.path("upload")), "missing");
  home.writeFile("single", "x");
  // A plain file is removed as well, not only folders.
  EXPECT_EQ(undoRemoveVia(fs, home.path("single")), "");
  EXPECT_FALSE(exists(home.path("single")));
}

// An unknown connection id with the local flag off gives the not-connected text for all three
// steps.
TEST(Undo, RemoteStepsWithoutAConnection) {
  testing::TempHome home;
  Bound b;
  home.writeFile("f", "x");
  EXPECT_EQ(b.call("UndoMove", {"s0123456789abcdef", false, home.path("f"), home.path("g")}), "nicht verbunden");
  EXPECT_EQ(b.call("UndoRmdir", {"s0123456789abcdef", false, home.home()}), "nicht verbunden");
  EXPECT_EQ(b.call("UndoRemoveRemote", {"s0123456789abcdef", home.path("f")}), "nicht verbunden");
  // Even with local paths given, the file was neither moved to g nor removed.
  EXPECT_TRUE(exists(home.path("f")));
  EXPECT_FALSE(exists(home.path("g")));
}

}  // namespace
}  // namespace oc
