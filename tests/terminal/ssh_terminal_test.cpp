/*
 * Drives remote shells through the bound methods against a local test SSH server and checks the
 * terminal events the watch collects. The fixture connects once per test and disconnects in
 * TearDown unless the test has already cleared the connection ID. Shells are opened with
 * OpenTerminal and fed with TermInput. Their output and exit events are awaited through the watch,
 * each wait with a time limit.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/sshd.h"
#include "support/temp_home.h"
#include "terminal/term_watch.h"

namespace oc {
namespace {

using testing::callMethod;
using testing::Sshd;
using testing::typed;
using namespace std::chrono_literals;

class SshTerminal : public testing::SshdSuite {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    // When the base suite has skipped the test, the rest of the setup is not done, since it needs
    // the server.
    if (IsSkipped()) return;
    registerAllBindings(registry, app);
    Json s{{"id", ""}, {"name", "t"}, {"host", "127.0.0.1"}, {"port", sshd_->port()}, {"user", Sshd::kUser}};
    Json r;
    ASSERT_EQ(callMethod(registry, "Connect", {s, Sshd::kPassword, ""}, &r), "");
    // The first Connect may answer with needConfirm and a fingerprint instead of a connection;
    // repeating the call with that fingerprint as third argument accepts it.
    if (r.value("needConfirm", false)) {
      ASSERT_EQ(callMethod(registry, "Connect", {s, Sshd::kPassword, r["fingerprint"]}, &r), "");
    }
    conn = r.value("connID", "");
    ASSERT_FALSE(conn.empty()) << r.dump();
  }
  void TearDown() override {
    if (!conn.empty()) callMethod(registry, "Disconnect", {conn});
  }

  std::string openShell() {
    Json id;
    EXPECT_EQ(callMethod(registry, "OpenTerminal", {conn}, &id), "");
    // A failed OpenTerminal leaves no string in id, so "" comes back and callers assert on
    // emptiness.
    return id.is_string() ? id.get<std::string>() : "";
  }
  void type(const std::string& id, const std::string& text) {
    EXPECT_EQ(callMethod(registry, "TermInput", typed(id, text)), "");
  }
  // Lists the folder on the shell's connection; fails the test instead of hanging.
  void listWhileShellRuns(const std::string& folder, size_t expected) {
    // The listing runs on its own thread so that a listing held up by the shell on the same
    // connection becomes a failed wait after 60 s.
    auto listing = std::async(std::launch::async, [&] {
      Json rows;
      std::string err = callMethod(registry, "RemoteList", {conn, folder}, &rows);
      // A listing error counts as zero rows, so it fails the count check below.
      return err.empty() ? rows.size() : 0u;
    });
    ASSERT_EQ(listing.wait_for(60s), std::future_status::ready) << "listing stuck behind the shell";
    EXPECT_EQ(listing.get(), expected);
  }

  testing::TempHome home;
  EventHub events;
  testing::TermWatch watch{events};
  App app{events};
  Registry registry;
  std::string conn;
};

TEST_F(SshTerminal, RunsCommandsFollowsTheSizeAndReportsItsExit) {
  std::string id = openShell();
  ASSERT_FALSE(id.empty());
  // "mark-2" only appears once the remote shell has computed 1+1; the echoed command line holds
  // "$((1+1))" and does not match.
  type(id, "echo \"term=$TERM\"; stty size; echo mark-$((1+1))\n");
  ASSERT_TRUE(watch.waitText(id, "mark-2")) << watch.output(id);
  EXPECT_NE(watch.output(id).find("term=xterm-256color"), std::string::npos) << watch.output(id);
  // stty prints rows then columns, so the initial 80x24 shows as "24 80", and after resizing to
  // 132 columns and 43 rows it shows "43 132".
  EXPECT_NE(watch.output(id).find("24 80"), std::string::npos) << watch.output(id);

  EXPECT_EQ(callMethod(registry, "TermResize", {id, 132, 43}), "");
  // Standard error comes through as well.
  type(id, "stty size; echo err-$((2+3)) >&2\n");
  ASSERT_TRUE(watch.waitText(id, "err-5")) << watch.output(id);
  EXPECT_NE(watch.output(id).find("43 132"), std::string::npos) << watch.output(id);

  type(id, "printf 'last-%s\\n' words; exit\n");
  ASSERT_TRUE(watch.waitExit(id));
  EXPECT_NE(watch.output(id).find("last-words"), std::string::npos) << watch.output(id);
  // The pause lets late events arrive before the exit count and the data-after-exit flag are
  // checked.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(watch.exits(id), 1);
  EXPECT_FALSE(watch.dataAfterExit(id));
  EXPECT_EQ(callMethod(registry, "TermInput", typed(id, "ls\n")), "Terminal nicht gefunden");
  // The connection goes on serving files.
  Json home;
  EXPECT_EQ(callMethod(registry, "RemoteHome", {conn}, &home), "");
}

TEST_F(SshTerminal, FileOperationsShareTheConnectionWithAnIdleAndABusyShell) {
  std::string folder = sshd_->userDir() + "/many";
  // seq and xargs touch create 10000 empty files, and chown makes them readable by the SSH user.
  ASSERT_EQ(testing::run("mkdir -p '" + folder + "' && cd '" + folder + "' && seq 1 10000 | xargs touch && chown -R octest: '" +
                         sshd_->userDir() + "'"),
            0);
  std::string id = openShell();
  ASSERT_FALSE(id.empty());
  type(id, "echo mark-$((1+2))\n");
  ASSERT_TRUE(watch.waitText(id, "mark-3"));
  listWhileShellRuns(folder, 10000);

  // Now the shell prints without pause while the folder is listed.
  type(id, "while :; do echo busy-busy-busy-busy-busy; done\n");
  // A line end followed by the start of the next line shows the loop is repeating.
  ASSERT_TRUE(watch.waitText(id, "busy-busy-busy-busy-busy\r\nbusy"));
  listWhileShellRuns(folder, 10000);
  // The page acknowledges what it has drawn, or the output stops at the window;
  // this test does the same.
  size_t before = watch.output(id).size();
  int64_t acked = 0;
  bool more = false;
  // Each pass acknowledges the bytes seen since the last acknowledgement, then waits up to 100 ms
  // for the output to grow past 10000 bytes beyond `before`. Without acknowledgements the output
  // would stop and the 10 s limit would end the loop.
  for (auto until = std::chrono::steady_clock::now() + 10s; !more && std::chrono::steady_clock::now() < until;) {
    int64_t seen = static_cast<int64_t>(watch.output(id).size());
    if (seen > acked) {
      EXPECT_EQ(callMethod(registry, "TermAck", {id, seen - acked}), "");
      acked = seen;
    }
    more = watch.waitOutput(id, [&](const std::string& o) { return o.size() > before + 10000; }, 100ms);
  }
  ASSERT_TRUE(more);

  EXPECT_EQ(callMethod(registry, "CloseTerminal", {id}), "");
  // A second close of the same terminal is still accepted, and only one exit event may result.
  EXPECT_EQ(callMethod(registry, "CloseTerminal", {id}), "");
  ASSERT_TRUE(watch.waitExit(id));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(watch.exits(id), 1);
}

TEST_F(SshTerminal, DisconnectEndsEveryShellOfTheConnection) {
  std::string a = openShell(), b = openShell();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  type(a, "echo mark-$((3+3))\n");
  ASSERT_TRUE(watch.waitText(a, "mark-6"));
  // Disconnect must also end b, which never received input.
  EXPECT_EQ(callMethod(registry, "Disconnect", {conn}), "");
  EXPECT_TRUE(watch.waitExit(a));
  EXPECT_TRUE(watch.waitExit(b));
  EXPECT_EQ(callMethod(registry, "TermInput", typed(a, "ls\n")), "Terminal nicht gefunden");
  EXPECT_EQ(callMethod(registry, "OpenTerminal", {conn}), "nicht verbunden");
  // Cleared so that TearDown does not disconnect a second time.
  conn.clear();
}

}  // namespace
}  // namespace oc
