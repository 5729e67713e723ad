/*
 * Checks replaceFile, which puts new content at a path either from a string or from a callback
 * that writes into a file descriptor it is given. The tests cover the mode bits of the result, a
 * failure or a stop in the middle of writing, targets that appear during the write, links written
 * through, targets that are no file, folder and file permissions, and neighbouring names that look
 * like temporaries. Each test gets a fresh TempHome, and temporaries() finds leftovers by the
 * ".oc-" marker in their names. When run as root, unprivileged() gives a callback an ordinary
 * user's permission checks by running it on a thread with nobody's file-system ids.
 */
#include "core/file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/fileio.h"
#include "core/job.h"
#include "support/temp_home.h"

namespace oc {
namespace {

namespace fsys = std::filesystem;

// The user and group id given to files and to the worker thread when the permission tests run as
// root.
constexpr uid_t kNobody = 65534;

// umask has no read-only form, so it is read by setting it to 0 and is put back at once with the
// value that call returned.
mode_t currentUmask() {
  mode_t u = ::umask(0);
  ::umask(u);
  return u;
}

// lstat reports a link itself rather than its target, which the S_ISLNK checks need; on failure
// the zeroed struct is returned, so a missing path reads as mode 0 and inode 0.
struct stat statOf(const std::string& path) {
  struct stat st{};
  ::lstat(path.c_str(), &st);
  return st;
}

class FileWriter : public ::testing::Test {
 protected:
  // Maps a name relative to the temporary home to its full path.
  std::string p(const std::string& rel) const { return home.path(rel); }

  // The names in `dir` that look like one of our temporaries.
  std::vector<std::string> temporaries(const std::string& dir) const {
    std::vector<std::string> out;
    // Only names that contain ".oc-" count as temporaries.
    for (const auto& name : testing::namesIn(dir))
      if (name.find(".oc-") != std::string::npos) out.push_back(name);
    return out;
  }

  // Runs `fn` with the permission checks of an ordinary user: as root on a thread
  // whose file-system ids are nobody's (which also drops the override of file
  // permissions), otherwise as we are. `owned` are made that user's first.
  Status unprivileged(const std::vector<std::string>& owned, const std::function<Status()>& fn) const {
    // Without root the ordinary checks already apply, so the callback runs on this thread.
    if (::geteuid() != 0) return fn();
    ::chmod(home.home().c_str(), 0755);
    // lchown changes a link itself, not the file it points to.
    for (const auto& path : owned) EXPECT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
    Status out;
    // File-system ids are set per thread, so dropping them on a worker thread leaves the test
    // thread as root; join() makes `out` ready before it is read.
    std::thread([&] {
      ::setfsgid(kNobody);
      ::setfsuid(kNobody);
      out = fn();
    }).join();
    return out;
  }

  testing::TempHome home;
};

TEST_F(FileWriter, NewAndReplacedFilesFollowTheModeRule) {
  // Read once up front, so the expected modes of new files can be worked out; with a umask of 022,
  // for example, 0664 becomes 0644.
  const mode_t umask = currentUmask();
  const struct Case {
    const char* name;
    int existingMode;  // -1: no file there
    WriteOptions options;
    mode_t want;
  } cases[] = {
      {"new, its own mode less the umask", -1, {.mode = 0664}, 0664 & ~umask},
      {"replaced, keeps the target's bits", 0750, {.mode = 0600}, 0750},
      {"replaced, keeps set-id bits too", 02750, {.mode = 0644}, 02750},
      {"given, new", -1, {.mode = 0640, .rule = ModeRule::Given}, 0640},
      {"given, replaced", 0644, {.mode = 0600, .rule = ModeRule::Given}, 0600},
      {"given, beyond the umask", -1, {.mode = 0666, .rule = ModeRule::Given}, 0666},
      {"new, unnamed until complete", -1, {.mode = 0640, .unnamedNew = true}, 0640 & ~umask},
      {"replaced, unnamed has no say", 0700, {.mode = 0644, .unnamedNew = true}, 0700},
  };
  // A counter in the name gives each case a file of its own.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "f" + std::to_string(n++) + ".txt", target = p(name);
    // An existingMode of -1 leaves the target absent, so the case is about a new file.
    if (c.existingMode >= 0) {
      home.writeFile(name, "the old text");
      ::chmod(target.c_str(), static_cast<mode_t>(c.existingMode));
    }
    // The string_view overload is the one that writes a whole text at once.
    ASSERT_TRUE(replaceFile(target, std::string_view("new text"), c.options));
    EXPECT_EQ(home.readFile(target), "new text");
    // The 07777 mask keeps the permission and set-id bits and drops the file type.
    EXPECT_EQ(statOf(target).st_mode & 07777, c.want);
  }
  // Every case, new or replaced, named or unnamed, left no temporary behind.
  EXPECT_TRUE(temporaries(home.home()).empty());
}

TEST_F(FileWriter, ContentGetsAnEmptyFileAndReplacesOnlyWhenWhole) {
  home.writeFile("doc.txt", "the good old text");
  // A different inode afterwards proves that a new file took the old name rather than the old file
  // being rewritten.
  const ino_t before = statOf(p("doc.txt")).st_ino;
  // A nonzero end offset would mean that the descriptor holds old content.
  auto streamed = [](int fd) -> Status {
    if (::lseek(fd, 0, SEEK_END) != 0) return fail("not empty");
    for (const char* part : {"one ", "two ", "three"}) OC_TRY(writeAll(fd, part, std::strlen(part), "doc"));
    return {};
  };
  ASSERT_TRUE(replaceFile(p("doc.txt"), streamed));
  EXPECT_EQ(home.readFile(p("doc.txt")), "one two three");
  EXPECT_NE(statOf(p("doc.txt")).st_ino, before) << "replaced by a new file, not rewritten";

  // A failure or a stop in the middle: the old file, or none, and no temporary.
  for (bool unnamed : {false, true}) {
    // Each of the four combinations sees both failures below before the files are checked.
    for (bool existing : {true, false}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed " : "named ") + (existing ? "replace" : "new"));
      const std::string target = p(existing ? "doc.txt" : "fresh.txt");
      // A write error that carries ENOSPC and a cancellation; each must come back with its message
      // and code unchanged.
      for (Error e : {Error{"write " + target + ": No space left on device", ErrCode::NoSpace, ENOSPC},
                      cancelledError()}) {
        Status s = replaceFile(
            target,
            [&](int fd) -> Status {
              // Half the data is written before the failure, so there is a partial temporary that
              // has to go.
              OC_TRY(writeAll(fd, "half", 4, target));
              return std::unexpected(e);
            },
            WriteOptions{.unnamedNew = unnamed});
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().message, e.message);
        EXPECT_EQ(s.error().code, e.code);
      }
      // doc.txt still holds what the successful replace wrote, and fresh.txt never appears,
      // whether it was the target or not.
      EXPECT_EQ(home.readFile(p("doc.txt")), "one two three");
      EXPECT_FALSE(fsys::exists(p("fresh.txt")));
      EXPECT_TRUE(temporaries(home.home()).empty());
    }
  }
}

// The callback creates the target between the start of the write and its end; the file that
// appeared is replaced just as an old one would be.
TEST_F(FileWriter, ATargetThatAppearsMeanwhileIsReplacedAsAnyOther) {
  for (bool unnamed : {false, true}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    const std::string name = unnamed ? "u.txt" : "n.txt", target = p(name);
    Status s = replaceFile(
        target,
        [&](int fd) -> Status {
          home.writeFile(name, "someone else's");
          return writeAll(fd, "ours", 4, target);
        },
        WriteOptions{.unnamedNew = unnamed});
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(home.readFile(target), "ours");
  }
  EXPECT_TRUE(temporaries(home.home()).empty());
}

TEST_F(FileWriter, ALinkIsWrittenThroughAndStaysALink) {
  // The target file is given mode 0640, and the check below shows that writing through a link
  // keeps it.
  home.writeFile("real/settings.conf", "old");
  ::chmod(p("real/settings.conf").c_str(), 0640);
  // alias.conf -> hop.conf (relative) -> real/settings.conf (absolute)
  ::symlink(p("real/settings.conf").c_str(), p("hop.conf").c_str());
  ::symlink("hop.conf", p("alias.conf").c_str());
  // The remaining links have no regular file at their end: one points to a folder, one to nothing,
  // and two to each other.
  home.makeDir("folder");
  ::symlink("folder", p("to-folder").c_str());
  ::symlink("nowhere", p("dangling").c_str());
  ::symlink("loop2", p("loop1").c_str());
  ::symlink("loop1", p("loop2").c_str());

  // Written through two hops, one relative and one absolute, to the regular file at the end.
  ASSERT_TRUE(replaceFile(p("alias.conf"), std::string_view("new")));
  EXPECT_EQ(home.readFile(p("real/settings.conf")), "new");
  EXPECT_TRUE(S_ISLNK(statOf(p("alias.conf")).st_mode));
  EXPECT_TRUE(S_ISLNK(statOf(p("hop.conf")).st_mode));
  EXPECT_EQ(statOf(p("real/settings.conf")).st_mode & 07777, 0640u);
  // The temporary lives beside the file at the end of the chain, so that is the folder checked.
  EXPECT_TRUE(temporaries(p("real")).empty());

  // Nothing to write through to: the link itself is replaced by the file.
  for (const char* name : {"dangling", "loop1"}) {
    // A dangling link and a loop both end in a plain file with that name.
    SCOPED_TRACE(name);
    ASSERT_TRUE(replaceFile(p(name), std::string_view("here now")));
    EXPECT_TRUE(S_ISREG(statOf(p(name)).st_mode));
    EXPECT_EQ(home.readFile(p(name)), "here now");
  }

  // A link to a folder is refused with the folder message, and the link stays in place.
  Status s = replaceFile(p("to-folder"), std::string_view("x"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "Ziel ist ein Ordner: " + p("to-folder"));
  EXPECT_TRUE(S_ISLNK(statOf(p("to-folder")).st_mode));
  EXPECT_TRUE(temporaries(home.home()).empty());
}

TEST_F(FileWriter, WhatIsNoFileToWriteIsRefusedAndNothingIsLeft) {
  home.makeDir("folder");
  home.writeFile("folder/inside", "x");
  ::mkfifo(p("pipe").c_str(), 0644);
  // Each target has the exact message and error code that it must produce.
  const struct {
    std::string target, message;
    ErrCode code;
  } cases[] = {
      {p("folder"), "Ziel ist ein Ordner: " + p("folder"), ErrCode::IsDir},
      {p("folder/"), "Ziel ist ein Ordner: " + p("folder/"), ErrCode::IsDir},
      {p("folder/."), "Ziel ist ein Ordner: " + p("folder/."), ErrCode::IsDir},
      {p("folder/.."), "Ziel ist ein Ordner: " + p("folder/.."), ErrCode::IsDir},
      {p("pipe"), "Ziel ist keine normale Datei: " + p("pipe"), ErrCode::Io},
      {p("missing/new.txt"), "open " + p("missing/new.txt") + ": No such file or directory", ErrCode::NotFound},
      {"", "open : No such file or directory", ErrCode::NotFound},
  };
  // Every target in the cases is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Status s = replaceFile(c.target, std::string_view("data"));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, c.message);
    EXPECT_EQ(s.error().code, c.code);
  }
  // The refused targets are left as they were: the folder keeps its content and the pipe is still
  // a pipe.
  EXPECT_EQ(home.readFile(p("folder/inside")), "x");
  EXPECT_TRUE(S_ISFIFO(statOf(p("pipe")).st_mode));
  EXPECT_TRUE(temporaries(home.home()).empty());
  EXPECT_TRUE(temporaries(p("folder")).empty());
}

TEST_F(FileWriter, PermissionsOfTheFolderAndTheFile) {
  // A folder that takes no new file, with a file in it that may be written: in place.
  home.writeFile("shared/notes.txt", "old notes");
  ::chmod(p("shared/notes.txt").c_str(), 0644);
  ::chmod(p("shared").c_str(), 0555);
  // The folder at 0555 allows no temporary beside the file, so keeping the inode shows that the
  // file was rewritten in place.
  const ino_t inode = statOf(p("shared/notes.txt")).st_ino;
  // Both paths belong to nobody, so the folder's 0555 denies its owner a new entry while the
  // file's 0644 allows writing.
  Status s = unprivileged({p("shared"), p("shared/notes.txt")},
                          [&] { return replaceFile(p("shared/notes.txt"), std::string_view("new notes")); });
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(home.readFile(p("shared/notes.txt")), "new notes");
  EXPECT_EQ(statOf(p("shared/notes.txt")).st_ino, inode);

  // ... but no new file there: the error names the target.
  s = unprivileged({}, [&] { return replaceFile(p("shared/new.txt"), std::string_view("x")); });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "open " + p("shared/new.txt") + ": Permission denied");
  EXPECT_EQ(s.error().code, ErrCode::Permission);

  // A read-only file in a writable folder is refused, as a truncating open would be.
  home.writeFile("open/locked.txt", "locked");
  ::chmod(p("open/locked.txt").c_str(), 0444);
  // The folder would allow a new name, but a file that may not be written is still refused.
  s = unprivileged({p("open"), p("open/locked.txt")},
                   [&] { return replaceFile(p("open/locked.txt"), std::string_view("changed")); });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "open " + p("open/locked.txt") + ": Permission denied");
  EXPECT_EQ(home.readFile(p("open/locked.txt")), "locked");
  // Afterwards the folder holds only the locked file, so no temporary was left behind.
  EXPECT_EQ(testing::namesIn(p("open")), std::set<std::string>{"locked.txt"});
}

// The planted names include a file with the ".oc-" pattern and a link with that pattern that
// points at victim.txt.
TEST_F(FileWriter, NamesBesideTheTargetAreNeverTouched) {
  home.writeFile("victim.txt", "not yours");
  home.writeFile("keep.txt", "old");
  home.writeFile("keep.txt.tmp-merge", "someone's merge");
  home.writeFile("keep.txt.tmp-diff", "someone's diff");
  home.writeFile(".keep.txt.oc-0123456789abcdef", "a stranger with our pattern");
  ::symlink(p("victim.txt").c_str(), p(".keep.txt.oc-XXXXXX").c_str());
  // The full list of names taken before the writes, for comparison afterwards.
  const auto before = testing::namesIn(home.home());

  // After twenty replacements the list of names is the same as before, so each round removed its
  // own temporary and none of the planted names was taken over or removed.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(replaceFile(p("keep.txt"), "round " + std::to_string(i)));
  EXPECT_EQ(home.readFile(p("keep.txt")), "round 19");
  EXPECT_EQ(testing::namesIn(home.home()), before);
  EXPECT_EQ(home.readFile(p("keep.txt.tmp-merge")), "someone's merge");
  EXPECT_EQ(home.readFile(p("keep.txt.tmp-diff")), "someone's diff");
  EXPECT_EQ(home.readFile(p(".keep.txt.oc-0123456789abcdef")), "a stranger with our pattern");
  // victim.txt is unchanged, so nothing was written through the planted link.
  EXPECT_EQ(home.readFile(p("victim.txt")), "not yours");
}

}  // namespace
}  // namespace oc
