// What every Fs must do, run over each side: the local disk, a server through
// SFTP (the test sshd) and the in-memory file system of the failure tests. Where a
// side legitimately differs, the difference is a property of its fixture.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fs/local_fs.h"
#include "fs/tree.h"
#include "remote/hostkeys.h"
#include "remote/sftpclient.h"
#include "support/fault_fs.h"
#include "support/sshd.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::Sshd;

// One side with an empty folder of its own to work in.
struct ContractSide {
  virtual ~ContractSide() = default;
  Fs* fs = nullptr;
  std::string root;
  // dev and ino tell files apart; a server sends neither (both 0).
  bool identity = true;
  // chmodNoFollow and listNoFollow act on what a link points to: a server cannot tell.
  bool alwaysFollows = false;
  // An existing target, a folder that is not empty, a file where a folder is meant
  // are told by their codes. A version 3 SFTP server answers these with a general failure.
  bool preciseCodes = true;
  // realpath refuses a missing path. A server answers the path a missing last
  // element would have (callers ask only for paths they have just seen).
  bool realpathNeedsExisting = true;
};

struct LocalSide : ContractSide {
  testing::TempHome home;
  LocalSide() {
    home.makeDir("root");
    fs = &localFs();
    root = home.path("root");
  }
};

struct MemorySide : ContractSide {
  testing::FaultFs mem;
  MemorySide() {
    mem.putDir("/work");
    fs = &mem;
    root = "/work";
  }
};

// The server, started once for the suite.
Sshd* gSshd = nullptr;

struct ServerSide : ContractSide {
  testing::TempHome home;  // the known hosts file goes here
  std::shared_ptr<SFTPConn> conn;
  ServerSide() {
    ConnectParams params{"127.0.0.1", gSshd->port(), Sshd::kUser, Sshd::kPassword, "", ""};
    HostKeyResult hk;
    auto c = connectSFTP(params, hk);
    if (!c && hk.status == "unknown") {
      params.acceptedFingerprint = hk.fingerprint;
      c = connectSFTP(params, hk);
    }
    if (!c) {
      ADD_FAILURE() << c.error().message;
      return;
    }
    conn = *c;
    static int serial = 0;
    root = gSshd->userDir() + "/contract" + std::to_string(++serial);
    if (Status made = conn->mkdir(root, 0755); !made) ADD_FAILURE() << made.error().message;
    fs = conn.get();
    identity = false;
    alwaysFollows = true;
    preciseCodes = false;
    realpathNeedsExisting = false;
  }
  ~ServerSide() override {
    if (!conn) return;
    (void)removeTree(*conn, root);
    conn->close();
  }
};

struct SideMaker {
  const char* name;
  std::function<std::unique_ptr<ContractSide>()> make;
  bool needsServer = false;
};

void PrintTo(const SideMaker& side, std::ostream* os) { *os << side.name; }

class FsContract : public ::testing::TestWithParam<SideMaker> {
 protected:
  static void TearDownTestSuite() {
    delete gSshd;
    gSshd = nullptr;
  }
  void SetUp() override {
    if (GetParam().needsServer) {
      if (auto why = Sshd::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
      if (!gSshd) gSshd = new Sshd();
    }
    side = GetParam().make();
    ASSERT_TRUE(side->fs) << "the side could not be set up";
  }

  Fs& fs() { return *side->fs; }
  std::string p(const std::string& rel) { return fs().join(side->root, rel); }

  void put(const std::string& rel, const std::string& data, uint32_t mode = 0644) {
    auto w = fs().openWrite(p(rel), mode);
    ASSERT_TRUE(w) << w.error().message;
    for (size_t at = 0; at < data.size(); at += 65536) {
      Status s = (*w)->write(data.data() + at, std::min<size_t>(65536, data.size() - at));
      ASSERT_TRUE(s) << s.error().message;
    }
    Status closed = (*w)->close();
    ASSERT_TRUE(closed) << closed.error().message;
  }
  // The whole file, or "<error: ...>".
  std::string read(const std::string& rel) {
    auto r = fs().openRead(p(rel));
    if (!r) return "<error: " + r.error().message + ">";
    std::string out;
    char buf[7000];  // an odd size: reads must not depend on the chunk
    for (;;) {
      auto n = (*r)->read(buf, sizeof buf);
      if (!n) return "<error: " + n.error().message + ">";
      if (*n == 0) return out;
      out.append(buf, *n);
    }
  }
  void mkdir(const std::string& rel, uint32_t mode = 0755) {
    Status s = fs().mkdir(p(rel), mode);
    ASSERT_TRUE(s) << s.error().message;
  }
  void link(const std::string& text, const std::string& rel) {
    Status s = fs().symlink(text, p(rel));
    ASSERT_TRUE(s) << s.error().message;
  }
  // The status of the entry itself (links not followed) or of what it leads to;
  // Other with a failure noted when there is none.
  FsStat lst(const std::string& rel) { return orNone(fs().lstat(p(rel)), rel); }
  FsStat st(const std::string& rel) { return orNone(fs().stat(p(rel)), rel); }
  static FsStat orNone(const Result<FsStat>& r, const std::string& rel) {
    if (r) return *r;
    ADD_FAILURE() << rel << ": " << r.error().message;
    return {};
  }
  // A failure with `code`; on a side without precise codes (only where it may say
  // less) any failure.
  template <class T>
  ::testing::AssertionResult fails(const Result<T>& r, ErrCode code, bool everywhere = false) const {
    if (r) return ::testing::AssertionFailure() << "succeeded";
    if (r.error().code == code || (!everywhere && !side->preciseCodes)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "code \"" << errCodeName(r.error().code) << "\" instead of \""
                                         << errCodeName(code) << "\": " << r.error().message;
  }
  template <class T>
  ::testing::AssertionResult notFound(const Result<T>& r) const {
    return fails(r, ErrCode::NotFound, true);
  }

  std::unique_ptr<ContractSide> side;
};

std::vector<std::string> namesOf(const std::vector<FsEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

TEST_P(FsContract, ListsEntriesSortedByBytesWithoutDotEntries) {
  put("b", "22");
  put("a", "1");
  put("B", "");
  put(".hidden", "h");
  put("\xc3\xa4", "umlaut");
  mkdir("d");
  link("a", "l");
  auto entries = fs().list(side->root);
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_EQ(namesOf(*entries), (std::vector<std::string>{".hidden", "B", "a", "b", "d", "l", "\xc3\xa4"}));
  auto kindOf = [&](const std::string& name) {
    for (const auto& e : *entries)
      if (e.name == name) return e.st.kind;
    return FileKind::Other;
  };
  EXPECT_EQ(kindOf("b"), FileKind::Regular);
  EXPECT_EQ(kindOf("d"), FileKind::Dir);
  EXPECT_EQ(kindOf("l"), FileKind::Link);  // the entry itself, not its target
  EXPECT_EQ((*entries)[3].st.size, 2);

  EXPECT_TRUE(notFound(fs().list(p("missing"))));
  EXPECT_TRUE(fails(fs().list(p("a")), ErrCode::NotDir));
}

TEST_P(FsContract, StatFollowsLinksAndLstatDoesNot) {
  put("f", "hello");
  mkdir("d");
  link("f", "l");
  link("nowhere", "dangling");
  auto viaLink = fs().stat(p("l"));
  ASSERT_TRUE(viaLink);
  EXPECT_TRUE(viaLink->isRegular());
  EXPECT_EQ(viaLink->size, 5);
  EXPECT_TRUE(lst("l").isLink());
  EXPECT_TRUE(lst("d").isDir());
  EXPECT_TRUE(lst("dangling").isLink());
  EXPECT_TRUE(notFound(fs().stat(p("dangling"))));
  EXPECT_TRUE(notFound(fs().lstat(p("missing"))));

  auto f = fs().stat(p("f"));
  ASSERT_TRUE(f);
  if (side->identity) {
    EXPECT_TRUE(sameFile(*f, *viaLink));
    EXPECT_FALSE(sameFile(*f, st("d")));
  } else {
    EXPECT_EQ(f->dev, 0u);
    EXPECT_EQ(f->ino, 0u);
    EXPECT_FALSE(sameFile(*f, *viaLink));  // unknown identity is never "the same file"
  }
}

TEST_P(FsContract, OpenWriteMakesOnlyNewFilesAndOpenReadReadsThemWhole) {
  // Larger than one request of a server's stream, and not a multiple of any chunk.
  std::string data;
  for (int i = 0; data.size() < 700'001; ++i) data += std::to_string(i * 7919) + ",";
  put("big", data, 0640);
  EXPECT_EQ(read("big"), data);
  auto st = fs().stat(p("big"));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->size, static_cast<int64_t>(data.size()));
  EXPECT_EQ(st->perm, 0640u);

  // An existing file is never opened, and so never truncated; not through a link either.
  put("f", "keep me");
  link("f", "l");
  for (const char* rel : {"f", "l"}) {
    auto again = fs().openWrite(p(rel), 0644);
    EXPECT_TRUE(fails(again, ErrCode::Exists)) << rel;
  }
  link("nowhere", "dangling");
  EXPECT_FALSE(fs().openWrite(p("dangling"), 0644));
  EXPECT_TRUE(notFound(fs().lstat(p("nowhere"))));
  EXPECT_EQ(read("f"), "keep me");
  EXPECT_TRUE(notFound(fs().openWrite(p("missing/x"), 0644)));

  EXPECT_TRUE(notFound(fs().openRead(p("missing"))));
  mkdir("d");
  EXPECT_EQ(read("d").substr(0, 7), "<error:");  // at the open or at the first read
}

TEST_P(FsContract, OpenOverwriteTruncatesTheExistingFile) {
  put("f", "a long old content");
  ASSERT_TRUE(fs().checkWritable(p("f")));
  auto w = fs().openOverwrite(p("f"));
  ASSERT_TRUE(w) << w.error().message;
  ASSERT_TRUE((*w)->write("new", 3));
  ASSERT_TRUE((*w)->close());
  EXPECT_EQ(read("f"), "new");
  EXPECT_TRUE(notFound(fs().openOverwrite(p("missing"))));
  EXPECT_TRUE(notFound(fs().checkWritable(p("missing"))));
}

TEST_P(FsContract, RenameNeverReplaces) {
  put("a", "A");
  put("b", "B");
  EXPECT_TRUE(fails(fs().rename(p("a"), p("b")), ErrCode::Exists, true));
  EXPECT_EQ(read("a"), "A");
  EXPECT_EQ(read("b"), "B");

  ASSERT_TRUE(fs().rename(p("a"), p("c")));
  EXPECT_TRUE(notFound(fs().lstat(p("a"))));
  EXPECT_EQ(read("c"), "A");

  mkdir("d");
  put("d/x", "X");
  ASSERT_TRUE(fs().rename(p("d"), p("e")));
  EXPECT_EQ(read("e/x"), "X");
  EXPECT_TRUE(notFound(fs().rename(p("missing"), p("z"))));
}

TEST_P(FsContract, ReplacePutsAFileInThePlaceOfAnother) {
  put("target", "old");
  put("temp", "new");
  ASSERT_TRUE(fs().replace(p("temp"), p("target")));
  EXPECT_EQ(read("target"), "new");
  EXPECT_TRUE(notFound(fs().lstat(p("temp"))));

  put("temp2", "fresh");
  ASSERT_TRUE(fs().replace(p("temp2"), p("absent")));
  EXPECT_EQ(read("absent"), "fresh");

  // Never a folder.
  mkdir("d");
  put("temp3", "x");
  EXPECT_FALSE(fs().replace(p("temp3"), p("d")));
  EXPECT_TRUE(lst("d").isDir());
  EXPECT_EQ(read("temp3"), "x");
}

TEST_P(FsContract, MkdirMakesOneNewFolder) {
  mkdir("d", 0750);
  auto st = fs().stat(p("d"));
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->isDir());
  EXPECT_EQ(st->perm, 0750u);
  EXPECT_TRUE(fails(fs().mkdir(p("d"), 0755), ErrCode::Exists));
  EXPECT_TRUE(notFound(fs().mkdir(p("missing/x"), 0755)));
  put("f", "file");
  EXPECT_FALSE(fs().mkdir(p("f"), 0755));
  EXPECT_EQ(read("f"), "file");
}

TEST_P(FsContract, RemovesOnlyWhatItNames) {
  put("f", "F");
  link("f", "l");
  ASSERT_TRUE(fs().removeFile(p("l")));  // the link, not its target
  EXPECT_EQ(read("f"), "F");
  ASSERT_TRUE(fs().removeFile(p("f")));
  EXPECT_TRUE(notFound(fs().removeFile(p("f"))));

  mkdir("d");
  put("d/x", "X");
  EXPECT_TRUE(fails(fs().removeDir(p("d")), ErrCode::NotEmpty));
  EXPECT_FALSE(fs().removeFile(p("d")));
  EXPECT_EQ(read("d/x"), "X");
  ASSERT_TRUE(fs().removeFile(p("d/x")));
  ASSERT_TRUE(fs().removeDir(p("d")));
  EXPECT_TRUE(notFound(fs().lstat(p("d"))));
}

TEST_P(FsContract, ChmodFollowsLinksAndTheNoFollowVariantsDependOnTheSide) {
  put("f", "F", 0644);
  link("f", "l");
  ASSERT_TRUE(fs().chmod(p("l"), 0600));
  EXPECT_EQ(st("f").perm, 0600u);
  ASSERT_TRUE(fs().chmodNoFollow(p("l"), 0640));
  EXPECT_EQ(st("f").perm, side->alwaysFollows ? 0640u : 0600u);
  ASSERT_TRUE(fs().chmodNoFollow(p("f"), 0604));
  EXPECT_EQ(st("f").perm, 0604u);
  EXPECT_TRUE(notFound(fs().chmod(p("missing"), 0644)));

  mkdir("d");
  put("d/x", "X");
  link("d", "ld");
  auto listed = fs().listNoFollow(p("ld"));
  EXPECT_EQ(listed.has_value(), side->alwaysFollows);
  if (listed) {
    EXPECT_EQ(namesOf(*listed), std::vector<std::string>{"x"});
  }
  EXPECT_EQ(namesOf(fs().listNoFollow(p("d")).value_or(std::vector<FsEntry>{})), std::vector<std::string>{"x"});
}

TEST_P(FsContract, LinksKeepTheirTextAsWritten) {
  link("../some/where", "l");
  auto text = fs().readLink(p("l"));
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "../some/where");
  EXPECT_TRUE(fails(fs().symlink("else", p("l")), ErrCode::Exists));
  EXPECT_EQ(fs().readLink(p("l")).value_or(""), "../some/where");
  put("f", "F");
  EXPECT_FALSE(fs().readLink(p("f")));
  EXPECT_TRUE(notFound(fs().readLink(p("missing"))));
}

TEST_P(FsContract, SetTimesSetsTheModificationTimeThroughLinks) {
  put("f", "F");
  link("f", "l");
  ASSERT_TRUE(fs().setTimes(p("f"), 1000000000, 1234567890));
  EXPECT_EQ(st("f").mtime, 1234567890);
  ASSERT_TRUE(fs().setTimes(p("l"), 1000000000, 1111111111));
  EXPECT_EQ(st("f").mtime, 1111111111);
  EXPECT_TRUE(notFound(fs().setTimes(p("missing"), 1, 1)));
}

TEST_P(FsContract, RealpathResolvesEveryLinkAndJoinUsesSlashes) {
  mkdir("d");
  put("d/f", "F");
  link("d", "ld");
  auto base = fs().realpath(side->root);
  ASSERT_TRUE(base) << base.error().message;
  EXPECT_EQ(fs().realpath(p("ld/f")).value_or(""), *base + "/d/f");
  EXPECT_EQ(fs().realpath(p("d/../ld/./f")).value_or(""), *base + "/d/f");
  EXPECT_EQ(fs().realpath(p("missing")).has_value(), !side->realpathNeedsExisting);
  EXPECT_FALSE(fs().realpath(p("missing/deeper")));

  EXPECT_EQ(fs().join("/a", "b"), "/a/b");
  EXPECT_EQ(fs().join("/a/", "b"), "/a/b");
  EXPECT_EQ(fs().join("/", "b"), "/b");
}

// A server's paths are cleaned and split by the server's rules; here the local
// rules are the same, so every side answers alike.
TEST_P(FsContract, ParentAndCleanFollowTheSlashRules) {
  struct Case {
    const char* in;
    const char* parent;
    const char* clean;
  };
  const Case cases[] = {
      {"/a/b", "/a", "/a/b"},       {"/a/b/", "/a/b", "/a/b"},  {"/a", "/", "/a"},
      {"/", "/", "/"},              {"a", ".", "a"},            {"a/b", "a", "a/b"},
      {"", ".", "."},               {"//a//b", "/a", "/a/b"},   {"/a/./b/../c", "/a", "/a/c"},
      {"../x", "..", "../x"},       {"/../x", "/", "/x"},       {"a\\b", ".", "a\\b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs().parent(c.in), c.parent) << "parent of " << c.in;
    EXPECT_EQ(fs().clean(c.in), c.clean) << "clean of " << c.in;
  }
}

// A temporary beside a file is named by the file's own side, never by local rules.
TEST(FsPaths, TempSiblingIsPlacedByTheSidesRules) {
  struct OtherRules : testing::FaultFs {
    std::string join(std::string_view dir, std::string_view name) const override {
      return std::string(dir) + "|" + std::string(name);
    }
    std::string parent(std::string_view) const override { return "PARENT"; }
  } fs;
  std::string temp = tempSiblingPath(fs, "/srv/a.txt");
  EXPECT_TRUE(temp.starts_with("PARENT|.a.txt.oc-")) << temp;
}

INSTANTIATE_TEST_SUITE_P(
    Sides, FsContract,
    ::testing::Values(SideMaker{"Local", [] { return std::unique_ptr<ContractSide>(new LocalSide); }},
                      SideMaker{"Server", [] { return std::unique_ptr<ContractSide>(new ServerSide); }, true},
                      SideMaker{"Memory", [] { return std::unique_ptr<ContractSide>(new MemorySide); }}),
    [](const ::testing::TestParamInfo<SideMaker>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace oc
