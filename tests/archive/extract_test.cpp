/*
 * Exercises local archive extraction: archives built byte by byte with the craft helpers, or made
 * by the system's tar and bsdtar, are written under the temporary home's in/ folder and passed to
 * extractArchive, whose result is either the new folder's path or an error. The checks cover names
 * and kinds taken from file names, safeJoin's refusals, the modes and contents that reach the
 * disk, that failures and stops leave only the archive behind, and the space and ratio limits. Two
 * tests run extraction as BoundJobs calls and pause each job as it starts, so the folders can be
 * seen mid-run.
 */
#include "archive/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "archive/craft.h"
#include "core/folder_lock.h"
#include "core/process.h"
#include "support/fault_fs.h"
#include "core/atomic_file.h"
#include "support/bound_jobs.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::CraftEntry;
using testing::namesIn;
namespace fsys = std::filesystem;

// Uses lstat, so a symlink reports its own mode and not its target's; a failed lstat gives 0,
// which the tests read as nothing standing at the path.
unsigned modeOf(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Each test gets its own home, and put writes raw archive bytes under its in/ folder; with an
// empty target the extraction is expected to land in in/ beside the archive.
class Extract : public ::testing::Test {
 protected:
  // Missing parent folders are made first, so names with slashes work; the whole string is
  // written, NUL bytes included.
  std::string put(const std::string& name, const std::string& bytes) {
    std::string path = home.path("in/" + name);
    fsys::create_directories(fsys::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  testing::TempHome home;
};

// archiveStem drops the whole compound extension whatever its case, so a.b.tar.gz gives a.b and
// not a.b.tar. An unknown extension such as .rar keeps the full name as stem with kind None. A
// bare "tar" with no dot is a name, not an extension.
TEST(ArchiveNames, StemsKindsAndSafeJoin) {
  struct {
    const char* name;
    const char* stem;
    ArchiveKind kind;
  } names[] = {
      {"/x/Photos.ZIP", "Photos", ArchiveKind::Zip},     {"backup.tar.gz", "backup", ArchiveKind::TarGz},
      {"data.TGZ", "data", ArchiveKind::TarGz},          {"notes.tar", "notes", ArchiveKind::Tar},
      {"a.b.tar.gz", "a.b", ArchiveKind::TarGz},         {"pic.7z", "pic", ArchiveKind::SevenZip},
      {"tar", "tar", ArchiveKind::None},                 {"x.tar.xz", "x", ArchiveKind::TarXz},
      {"x.TXZ", "x", ArchiveKind::TarXz},                {"x.tar.bz2", "x", ArchiveKind::TarBzip2},
      {"x.tbz2", "x", ArchiveKind::TarBzip2},            {"x.tar.zst", "x", ArchiveKind::TarZstd},
      {"lib.jar", "lib", ArchiveKind::Zip},              {"x.cpio", "x", ArchiveKind::Cpio},
      {"disc.iso", "disc", ArchiveKind::Iso},            {"x.rar", "x.rar", ArchiveKind::None},
  };
  for (const auto& c : names) {
    EXPECT_EQ(archiveStem(c.name), c.stem) << c.name;
    EXPECT_EQ(archiveKind(c.name), c.kind) << c.name;
  }
  // A leading slash is dropped and ".." may cancel a folder, but any result outside /t/x is
  // refused; the last case would pass a plain string-prefix test, because /t/x2/y starts with
  // /t/x.
  struct {
    const char* entry;
    const char* joined;  // nullptr: refused
  } joins[] = {
      {"a/../b", "/t/x/b"}, {"/etc/passwd", "/t/x/etc/passwd"}, {"d/", "/t/x/d"}, {".", "/t/x"},
      {"../evil.txt", nullptr}, {"a/../../b", nullptr}, {"../x2/y", nullptr},  // a sibling sharing the prefix
  };
  for (const auto& c : joins) {
    auto r = safeJoin("/t/x/", c.entry);
    if (c.joined) {
      ASSERT_TRUE(r) << c.entry;
      EXPECT_EQ(*r, c.joined);
    } else {
      // The text after << is built only when the assertion fails, that is when r holds a path, so
      // *r is read only when it has a value.
      ASSERT_FALSE(r) << c.entry << " -> " << *r;
      // The message is the fixed prefix followed by the entry name as given, not its normalised
      // form.
      EXPECT_EQ(r.error().message, std::string("unsicherer Pfad im Archiv: ") + c.entry);
    }
  }
  // Each embedded quote becomes '\'' (close, escaped quote, reopen), so $(...) stays literal text
  // for a shell.
  EXPECT_EQ(shellQuote("it's $(touch x).zip"), "'it'\\''s $(touch x).zip'");
}

// One entry set is extracted as zip, tar.gz and plain tar into out/, and each is expected in
// out/t, the stem of t.zip, t.tar.gz and t.tar. The hard link and the pipe go to tar only, because
// zipArchive writes every entry other than a folder or symlink as a plain file.
TEST_F(Extract, GoodArchivesKeepFilesAndFoldersOnly) {
  std::vector<CraftEntry> common = {
      {"dir/", "", 0755, '5'},
      {"dir/file.txt", "hello", 0644},
      {"x/y/z.txt", "deep", 0600},     // no folder entries on the way
      {"a/../b.txt", "bee", 0644},     // stays inside: b.txt
      {"/abs.txt", "abs", 0644},       // absolute: put below the target
      {"suid", "#!/bin/sh\n", 06755},  // set-id bits never reach the disk
      {"sticky/", "", 01777, '5'},
      {"dup.txt", "first", 0644},
      {"ln", "/etc/passwd", 0777, '2'},
      {"dup.txt", "second", 0640},     // a later entry replaces the earlier
  };
  std::vector<CraftEntry> tarOnly = common;
  tarOnly.push_back({"hard", "dir/file.txt", 0644, '1'});
  tarOnly.push_back({"fifo", "", 0644, '6'});
  tarOnly.push_back({"nomode.txt", "n", 0, '0'});
  std::vector<CraftEntry> zipOnly = common;
  zipOnly.push_back({"nomode.txt", "n", 0, '0'});

  struct {
    std::string file;
    std::string bytes;
    bool zip;
  } cases[] = {
      {"t.zip", testing::zipArchive(zipOnly), true},
      {"t.tar.gz", testing::gzipOf(testing::tarArchive(tarOnly)), false},
      {"t.tar", testing::tarArchive(tarOnly), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string archive = put(c.file, c.bytes);
    std::vector<ExtractProgress> reports;
    // The options are left empty; the callback keeps every progress report so the last one can be
    // checked.
    auto target = extractArchive(archive, home.path("out"), {}, [&](const ExtractProgress& p) { reports.push_back(p); });
    ASSERT_TRUE(target) << target.error().message;
    EXPECT_EQ(*target, home.path("out/t"));
    std::string t = *target + "/";
    EXPECT_EQ(*readFile(t + "dir/file.txt"), "hello");
    EXPECT_EQ(*readFile(t + "x/y/z.txt"), "deep");
    // The mask 07777 drops the file-type bits that lstat adds to st_mode.
    EXPECT_EQ(modeOf(t + "x/y/z.txt") & 07777, 0600u);
    if (!c.zip) {
      // The crafted tar header stores 1700000000 as every entry's time; only the tar cases compare
      // it.
      EXPECT_EQ(testing::fileMtime(t + "x/y/z.txt"), 1700000000);
    }
    EXPECT_EQ(*readFile(t + "b.txt"), "bee");
    EXPECT_EQ(*readFile(t + "abs.txt"), "abs");
    // 06755 must arrive as 0755: the set-uid and set-gid bits go, and the permission bits stay.
    EXPECT_EQ(modeOf(t + "suid") & 07777, 0755u);
    EXPECT_EQ(modeOf(t + "sticky") & 07000, 0u);
    EXPECT_EQ(*readFile(t + "dup.txt"), "second");
    // An entry that stores no permission bits is expected to come out as 0644, both from zip's
    // empty external attributes and from tar's zero mode field.
    EXPECT_EQ(modeOf(t + "nomode.txt") & 07777, 0644u);
    // A link never becomes a link: a zip keeps its text as a file, a tar skips it.
    if (c.zip) {
      EXPECT_TRUE(S_ISREG(modeOf(t + "ln")));
      EXPECT_EQ(*readFile(t + "ln"), "/etc/passwd");
    } else {
      // 0 from modeOf means nothing was created for the symlink, the hard link or the pipe.
      EXPECT_EQ(modeOf(t + "ln"), 0u);
      EXPECT_EQ(modeOf(t + "hard"), 0u);
      EXPECT_EQ(modeOf(t + "fifo"), 0u);
    }
    // The last report must say Done, with every byte of the total accounted for.
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().Done);
    EXPECT_EQ(reports.back().BytesDone, reports.back().BytesTotal);
    EXPECT_GE(reports.back().Files, 7);
    // Removing out/ lets the next case extract into out/t again and not into a free name such as
    // out/t-2.
    fsys::remove_all(home.path("out"));
  }
}

// Each hostile or broken archive must fail with a non-empty message, and in/ must hold nothing but
// the archive. An empty expected error accepts any message. The climbing names come after a good
// entry, so the check also covers entries that come before the bad one.
TEST_F(Extract, BadArchivesLeaveNothingBehind) {
  std::vector<CraftEntry> climbs = {{"ok.txt", "fine"}, {"../evil.txt", "gotcha"}};
  std::vector<CraftEntry> climbs2 = {{"ok.txt", "fine"}, {"a/../../b", "gotcha"}};
  // The 300000 bytes make the archive long enough to cut. The tar is 512-byte header plus 512
  // bytes for ok.txt, then big.bin's header, so a cut at 2048 ends 512 bytes into big.bin's data;
  // the gzip, with stored blocks, is over 300000 bytes and ends mid-stream at 150000.
  std::string bigTar = testing::tarArchive({{"ok.txt", "fine"}, {"big.bin", std::string(300000, 'q')}});
  struct {
    std::string file;
    std::string bytes;
    std::string error;  // the start of the expected message
  } cases[] = {
      {"climb.zip", testing::zipArchive(climbs), "unsicherer Pfad im Archiv: ../evil.txt"},
      {"climb.tar.gz", testing::gzipOf(testing::tarArchive(climbs)), "unsicherer Pfad im Archiv: ../evil.txt"},
      {"climb2.tar", testing::tarArchive(climbs2), "unsicherer Pfad im Archiv: a/../../b"},
      {"cut.tar", bigTar.substr(0, 2048), ""},
      {"cut.tar.gz", testing::gzipOf(bigTar).substr(0, 150000), ""},
      {"badhead.tar.gz", "\x1f\x8c\x08 this is no gzip stream at all " + std::string(600, 'x'), ""},
      {"notazip.zip", bigTar, ""},
      {"empty.zip", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string archive = put(c.file, c.bytes);
    // An empty target puts the folder beside the archive in in/, which is the folder checked for
    // leftovers.
    auto target = extractArchive(archive, "");
    ASSERT_FALSE(target) << "extracted into " << *target;
    EXPECT_FALSE(target.error().message.empty());
    if (!c.error.empty()) {
      EXPECT_EQ(target.error().message, c.error);
    }
    EXPECT_EQ(namesIn(home.path("in")), std::set<std::string>{c.file}) << "something was left beside the archive";
    // The check above covers in/ itself; this one covers the home folder above it.
    EXPECT_EQ(modeOf(home.path("evil.txt")), 0u);
    // Removing each archive leaves in/ with a single name for the next case.
    fsys::remove(archive);
  }
  auto unsupported = extractArchive(put("x.rar", "rar"), "");
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().message, kUnsupportedArchive);
}

// in/Photos already holds the user's file, so each run takes the next free name: Photos-2 first,
// then Photos-3 because the first run took Photos-2. The user's file is never overwritten.
TEST_F(Extract, FreeFolderNamesAndCancel) {
  std::string zip = testing::zipArchive({{"f.txt", "new"}});
  std::string archive = put("Photos.ZIP", zip);
  home.writeFile("in/Photos/f.txt", "mine");
  for (const char* expected : {"Photos-2", "Photos-3"}) {
    auto target = extractArchive(archive, "");
    ASSERT_TRUE(target) << target.error().message;
    EXPECT_EQ(*target, home.path(std::string("in/") + expected));
  }
  EXPECT_EQ(*readFile(home.path("in/Photos/f.txt")), "mine");
  EXPECT_EQ(*readFile(home.path("in/Photos-3/f.txt")), "new");

  // A stop removes what was extracted so far.
  std::atomic<int32_t> stop{1};
  // The stop flag is set before the call, so the extraction must end as cancelled and still remove
  // its folder in/c.
  auto cancelled = extractArchive(put("c.tar", testing::tarArchive({{"a", "1"}, {"b", "2"}})), "", {&stop, nullptr});
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(isCancelled(cancelled.error()));
  EXPECT_EQ(modeOf(home.path("in/c")), 0u);
}

// Two extractions at once, each held before its first entry: StopJob ends the one
// it names (its folder goes), the other completes; an unknown id changes nothing.
TEST_F(Extract, StopJobEndsOneOfTwoExtractions) {
  // Both archives hold the same tree in two formats, so the tar and the zip reader each run as a
  // job.
  const std::string a = put("a.tar", testing::tarArchive({{"one.txt", "1"}, {"d/two.txt", "22"}}));
  const std::string b = put("b.zip", testing::zipArchive({{"one.txt", "1"}, {"d/two.txt", "22"}}));
  testing::BoundJobs jobs;
  jobs.onStart = [&](const testing::SeenJob& job) { jobs.app().jobs().pause(job.id, true); };
  auto first = jobs.callAsync("ExtractArchive", Json::array({a, ""}));
  auto second = jobs.callAsync("ExtractArchive", Json::array({b, ""}));
  // Waits until both jobs have been seen starting; both are then paused.
  auto started = jobs.started(2);
  ASSERT_EQ(started.size(), 2u);
  std::map<std::string, int64_t> idOf;
  for (const auto& job : started) {
    EXPECT_EQ(job.kind, "extract");
    // The subject of each job is its archive path, which maps each archive to its id.
    idOf[job.subject] = job.id;
  }
  ASSERT_TRUE(idOf.count(a) && idOf.count(b));

  // This id matches neither job: the call must still succeed and leave both running.
  EXPECT_TRUE(jobs.call("StopJob", Json::array({idOf[a] + idOf[b] + 1000})).ok);
  // The stop must reach a job that is still paused.
  EXPECT_TRUE(jobs.call("StopJob", Json::array({idOf[a]})).ok);
  CallOutcome stopped = first.get();
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.text, kCancelledText);
  EXPECT_EQ(modeOf(home.path("in/a")), 0u);
  EXPECT_TRUE(jobs.ended(idOf[a]));

  // b is still paused, so a job of kind Extract is still running; unpausing it lets it finish its
  // whole tree.
  EXPECT_TRUE(jobs.app().jobs().running(JobKind::Extract)) << "the other one still waits";
  jobs.app().jobs().pause(idOf[b], false);
  CallOutcome done = second.get();
  ASSERT_TRUE(done.ok) << done.text;
  EXPECT_EQ(*readFile(home.path("in/b/d/two.txt")), "22");
  EXPECT_EQ(*readFile(home.path("in/b/one.txt")), "1");
  EXPECT_TRUE(jobs.ended(idOf[b]));
}


// Every format the reader knows, made by the system's tools: each extracts to the
// same tree.
TEST_F(Extract, EveryFormatOfTheReader) {
  // The files are archived from inside src/t, so entries carry no leading folder.
  home.writeFile("src/t/a.txt", "alpha");
  home.writeFile("src/t/sub/b.txt", "beta");
  struct {
    const char* file;
    std::vector<std::string> make;  // run in src/t
  } formats[] = {
      {"t.tar.xz", {"tar", "-cJf", "OUT", "a.txt", "sub"}},
      {"t.tbz2", {"tar", "-cjf", "OUT", "a.txt", "sub"}},
      {"t.tar.zst", {"tar", "--zstd", "-cf", "OUT", "a.txt", "sub"}},
      {"t.7z", {"bsdtar", "--format", "7zip", "-cf", "OUT", "a.txt", "sub"}},
      {"t.cpio", {"bsdtar", "--format", "odc", "-cf", "OUT", "a.txt", "sub"}},
      {"t.iso", {"bsdtar", "--format", "iso9660", "-cf", "OUT", "a.txt", "sub"}},
      {"t.jar", {"bsdtar", "--format", "zip", "-cf", "OUT", "a.txt", "sub"}},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.file);
    std::string archive = home.path(std::string("in/") + f.file);
    fsys::create_directories(home.path("in"));
    // OUT in each command stands for the archive's path under in/.
    std::vector<std::string> argv = f.make;
    for (auto& a : argv)
      if (a == "OUT") a = archive;
    RunOptions options;
    options.workDir = home.path("src/t");
    // The command runs in src/t; a missing tool or format fails the assertion with its stderr.
    auto made = runCaptured(argv, options);
    ASSERT_TRUE(made && made->ok()) << (made ? made->err : made.error().message);
    auto target = extractArchive(archive, "");
    ASSERT_TRUE(target) << target.error().message;
    EXPECT_EQ(*readFile(*target + "/a.txt"), "alpha");
    EXPECT_EQ(*readFile(*target + "/sub/b.txt"), "beta");
    // Every format here has the stem t, so removing the folder keeps the next format from landing
    // in t-2.
    fsys::remove_all(*target);
  }
}

// Names of a zip without the UTF-8 flag are the DOS code page's unless they are
// valid UTF-8 already.
TEST_F(Extract, ZipNamesWithoutTheUtf8FlagAreCodePage437) {
  std::string archive = put("old.zip", testing::zipArchive({{"\x8Erger.txt", "1"},            // Ärger in CP437
                                                            {"\x94\x84\xE1.txt", "2"},         // öäß
                                                            {"Caf\xC3\xA9.txt", "3"}},          // UTF-8 without the flag
                                                           /*utf8Names=*/false));
  auto target = extractArchive(archive, "");
  ASSERT_TRUE(target) << target.error().message;
  EXPECT_EQ(namesIn(*target), (std::set<std::string>{"\xC3\x84rger.txt", "\xC3\xB6\xC3\xA4\xC3\x9F.txt", "Caf\xC3\xA9.txt"}));
}

// The work goes on in a hidden folder that is renamed into place at the end: while
// an extraction runs, nothing stands under the name the user expects, and what a
// killed run left is removed by the next extraction into that folder (unless a
// running one holds it).
TEST_F(Extract, CompleteOrAbsentUnderItsName) {
  // killed and running imitate working folders left by earlier runs; .c.oc-notours does not have
  // their form and must survive any cleanup.
  const std::string a = put("a.tar", testing::tarArchive({{"one.txt", "1"}}));
  const std::string killed = home.path("in/.a.oc-0123456789abcdef");
  const std::string running = home.path("in/.b.oc-fedcba9876543210");
  home.writeFile("in/.a.oc-0123456789abcdef/half.txt", "cut");
  home.writeFile("in/.b.oc-fedcba9876543210/busy.txt", "still written");
  home.writeFile("in/.c.oc-notours/x", "a name of another form");
  // Holding the lock on .b's folder makes it look in use, so the cleanup must keep it.
  auto held = FolderLock::take(running);
  ASSERT_TRUE(held);

  testing::BoundJobs jobs;
  jobs.onStart = [&](const testing::SeenJob& job) { jobs.app().jobs().pause(job.id, true); };
  auto call = jobs.callAsync("ExtractArchive", Json::array({a, ""}));
  auto started = jobs.started(1);
  ASSERT_EQ(started.size(), 1u);
  // Held before its first entry: the working folder is there, the final one is not.
  auto workingNow = [&] {
    for (const auto& name : namesIn(home.path("in")))
      if (name.starts_with(".a.oc-") && name != ".a.oc-0123456789abcdef") return true;
    return false;
  };
  // Polls for at most 500 × 10 ms, that is 5 seconds.
  for (int i = 0; i < 500 && !workingNow(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(workingNow());
  std::set<std::string> during = namesIn(home.path("in"));
  EXPECT_FALSE(during.contains("a"));
  EXPECT_FALSE(during.contains(".a.oc-0123456789abcdef")) << "a killed run's folder is removed";
  EXPECT_TRUE(during.contains(".b.oc-fedcba9876543210")) << "a running extraction's folder is kept";
  EXPECT_TRUE(during.contains(".c.oc-notours"));
  jobs.app().jobs().pause(started[0].id, false);
  CallOutcome done = call.get();
  ASSERT_TRUE(done.ok) << done.text;
  // After completion the working folder was renamed to a, the killed run's folder is gone and the
  // foreign folders remain.
  EXPECT_EQ(namesIn(home.path("in")),
            (std::set<std::string>{"a.tar", "a", ".b.oc-fedcba9876543210", ".c.oc-notours"}));
  EXPECT_EQ(*readFile(home.path("in/a/one.txt")), "1");
}

// Space: a zip's declared sizes that do not fit are refused before anything is
// written, with both numbers; an archive that declares none is stopped when the
// written bytes pass the free space; a bomb is stopped by its ratio. Each leaves
// nothing behind.
TEST_F(Extract, TooBigForTheDiskOrABombLeavesNothing) {
  // Two 3000-byte entries: the zip declares 6000 bytes in its headers, and the tar.gz holds the
  // same data.
  std::string zip = put("big.zip", testing::zipArchive({{"a.bin", std::string(3000, 'a')}, {"b.bin", std::string(3000, 'b')}}));
  std::string tgz = put("big.tar.gz", testing::gzipOf(testing::tarArchive({{"a.bin", std::string(3000, 'a')}, {"b.bin", std::string(3000, 'b')}})));
  {
    testing::FaultFs disk;
    disk.putDir("/dst");
    // The fake disk has only /dst and reports 5000 bytes free.
    disk.noSpaceAfter(5000);
    auto space = extractSpace(zip, "/dst", disk);
    ASSERT_TRUE(space) << space.error().message;
    EXPECT_EQ(space->Needed, 6000);
    EXPECT_EQ(space->Free, 5000);
    // With 6000 needed against 5000 free, the refusal comes before any write: no Write call, and
    // the snapshot holds only the folder.
    auto refused = extractArchive(zip, "/dst", {}, {}, disk);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrCode::NoSpace);
    EXPECT_EQ(refused.error().message, "zu wenig Platz zum Entpacken: 6000 Bytes nötig, 5000 Bytes frei");
    EXPECT_EQ(disk.calls(testing::FsOp::Write), 0);
    EXPECT_EQ(disk.snapshot(), (std::map<std::string, std::string>{{"/dst", "d"}}));

    // The same 6000 bytes in a tar.gz are not declared up front, so the limit is met while
    // writing; the partial output must still be removed.
    auto stopped = extractArchive(tgz, "/dst", {}, {}, disk);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code, ErrCode::NoSpace) << stopped.error().message;
    EXPECT_EQ(disk.snapshot(), (std::map<std::string, std::string>{{"/dst", "d"}}));
  }
  // 8 MiB of zeros pack into a few KiB: far past the ratio.
  home.writeFile("src/zeros", std::string(8 << 20, '\0'));
  std::string bomb = home.path("in/bomb.tar.gz");
  auto packed = runCaptured({"tar", "-czf", bomb, "-C", home.path("src"), "zeros"});
  ASSERT_TRUE(packed && packed->ok());
  auto r = extractArchive(bomb, "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with(kExtractBomb)) << r.error().message;
  EXPECT_EQ(namesIn(home.path("in")), (std::set<std::string>{"big.zip", "big.tar.gz", "bomb.tar.gz"}));
  // A pipe under an archive's name is refused at once, never read.
  ASSERT_EQ(::mkfifo(home.path("in/pipe.zip").c_str(), 0600), 0);
  auto pipe = extractArchive(home.path("in/pipe.zip"), "");
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().message, kUnsupportedArchive);
}

}  // namespace
}  // namespace oc
