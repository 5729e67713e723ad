#include "archive/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "archive/craft.h"
#include "core/atomic_file.h"
#include "support/bound_jobs.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::CraftEntry;
using testing::namesIn;
namespace fsys = std::filesystem;

unsigned modeOf(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

class Extract : public ::testing::Test {
 protected:
  std::string put(const std::string& name, const std::string& bytes) {
    std::string path = home.path("in/" + name);
    fsys::create_directories(fsys::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  testing::TempHome home;
};

TEST(ArchiveNames, StemsKindsAndSafeJoin) {
  struct {
    const char* name;
    const char* stem;
    ArchiveKind kind;
  } names[] = {
      {"/x/Photos.ZIP", "Photos", ArchiveKind::Zip},     {"backup.tar.gz", "backup", ArchiveKind::TarGz},
      {"data.TGZ", "data", ArchiveKind::TarGz},          {"notes.tar", "notes", ArchiveKind::Tar},
      {"a.b.tar.gz", "a.b", ArchiveKind::TarGz},         {"pic.7z", "pic.7z", ArchiveKind::None},
      {"tar", "tar", ArchiveKind::None},
  };
  for (const auto& c : names) {
    EXPECT_EQ(archiveStem(c.name), c.stem) << c.name;
    EXPECT_EQ(archiveKind(c.name), c.kind) << c.name;
  }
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
      ASSERT_FALSE(r) << c.entry << " -> " << *r;
      EXPECT_EQ(r.error().message, std::string("unsicherer Pfad im Archiv: ") + c.entry);
    }
  }
  EXPECT_EQ(shellQuote("it's $(touch x).zip"), "'it'\\''s $(touch x).zip'");
}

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
    auto target = extractArchive(archive, home.path("out"), {}, [&](const ExtractProgress& p) { reports.push_back(p); });
    ASSERT_TRUE(target) << target.error().message;
    EXPECT_EQ(*target, home.path("out/t"));
    std::string t = *target + "/";
    EXPECT_EQ(*readFile(t + "dir/file.txt"), "hello");
    EXPECT_EQ(*readFile(t + "x/y/z.txt"), "deep");
    EXPECT_EQ(modeOf(t + "x/y/z.txt") & 07777, 0600u);
    if (!c.zip) {
      EXPECT_EQ(testing::fileMtime(t + "x/y/z.txt"), 1700000000);
    }
    EXPECT_EQ(*readFile(t + "b.txt"), "bee");
    EXPECT_EQ(*readFile(t + "abs.txt"), "abs");
    EXPECT_EQ(modeOf(t + "suid") & 07777, 0755u);
    EXPECT_EQ(modeOf(t + "sticky") & 07000, 0u);
    EXPECT_EQ(*readFile(t + "dup.txt"), "second");
    EXPECT_EQ(modeOf(t + "nomode.txt") & 07777, 0644u);
    // A link never becomes a link: a zip keeps its text as a file, a tar skips it.
    if (c.zip) {
      EXPECT_TRUE(S_ISREG(modeOf(t + "ln")));
      EXPECT_EQ(*readFile(t + "ln"), "/etc/passwd");
    } else {
      EXPECT_EQ(modeOf(t + "ln"), 0u);
      EXPECT_EQ(modeOf(t + "hard"), 0u);
      EXPECT_EQ(modeOf(t + "fifo"), 0u);
    }
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().Done);
    EXPECT_EQ(reports.back().BytesDone, reports.back().BytesTotal);
    EXPECT_GE(reports.back().Files, 7);
    fsys::remove_all(home.path("out"));
  }
}

TEST_F(Extract, BadArchivesLeaveNothingBehind) {
  std::vector<CraftEntry> climbs = {{"ok.txt", "fine"}, {"../evil.txt", "gotcha"}};
  std::vector<CraftEntry> climbs2 = {{"ok.txt", "fine"}, {"a/../../b", "gotcha"}};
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
    auto target = extractArchive(archive, "");
    ASSERT_FALSE(target) << "extracted into " << *target;
    EXPECT_FALSE(target.error().message.empty());
    if (!c.error.empty()) {
      EXPECT_EQ(target.error().message, c.error);
    }
    EXPECT_EQ(namesIn(home.path("in")), std::set<std::string>{c.file}) << "something was left beside the archive";
    EXPECT_EQ(modeOf(home.path("evil.txt")), 0u);
    fsys::remove(archive);
  }
  auto unsupported = extractArchive(put("x.7z", "7z"), "");
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().message, kUnsupportedArchive);
}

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
  auto cancelled = extractArchive(put("c.tar", testing::tarArchive({{"a", "1"}, {"b", "2"}})), "", {&stop, nullptr});
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(isCancelled(cancelled.error()));
  EXPECT_EQ(modeOf(home.path("in/c")), 0u);
}

// Two extractions at once, each held before its first entry: StopJob ends the one
// it names (its folder goes), the other completes; an unknown id changes nothing.
TEST_F(Extract, StopJobEndsOneOfTwoExtractions) {
  const std::string a = put("a.tar", testing::tarArchive({{"one.txt", "1"}, {"d/two.txt", "22"}}));
  const std::string b = put("b.zip", testing::zipArchive({{"one.txt", "1"}, {"d/two.txt", "22"}}));
  testing::BoundJobs jobs;
  jobs.onStart = [&](const testing::SeenJob& job) { jobs.app().jobs().pause(job.id, true); };
  auto first = jobs.callAsync("ExtractArchive", Json::array({a, ""}));
  auto second = jobs.callAsync("ExtractArchive", Json::array({b, ""}));
  auto started = jobs.started(2);
  ASSERT_EQ(started.size(), 2u);
  std::map<std::string, int64_t> idOf;
  for (const auto& job : started) {
    EXPECT_EQ(job.kind, "extract");
    idOf[job.subject] = job.id;
  }
  ASSERT_TRUE(idOf.count(a) && idOf.count(b));

  EXPECT_TRUE(jobs.call("StopJob", Json::array({idOf[a] + idOf[b] + 1000})).ok);
  EXPECT_TRUE(jobs.call("StopJob", Json::array({idOf[a]})).ok);
  CallOutcome stopped = first.get();
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.text, kCancelledText);
  EXPECT_EQ(modeOf(home.path("in/a")), 0u);
  EXPECT_TRUE(jobs.ended(idOf[a]));

  EXPECT_TRUE(jobs.app().jobs().running(JobKind::Extract)) << "the other one still waits";
  jobs.app().jobs().pause(idOf[b], false);
  CallOutcome done = second.get();
  ASSERT_TRUE(done.ok) << done.text;
  EXPECT_EQ(*readFile(home.path("in/b/d/two.txt")), "22");
  EXPECT_EQ(*readFile(home.path("in/b/one.txt")), "1");
  EXPECT_TRUE(jobs.ended(idOf[b]));
}

}  // namespace
}  // namespace oc
