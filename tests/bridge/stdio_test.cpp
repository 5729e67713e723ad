/*
 * Tests the stdio transport, which reads one JSON call per line from a FILE, runs it through a
 * Registry and writes each answer or EventHub event as one JSON line. Temporary files serve as
 * input and output, and the whole output is read after serving returns. Further tests start the
 * built program, through a shell or through StdioProgram, to check what reaches its real stdout
 * and when the process ends.
 */
#include "bridge/transports/stdio.h"

#include "app/headless_shell.h"
#include "support/stdio_program.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace oc {
namespace {

// The file is rewound so that everything the bridge wrote is read from the start. A line longer
// than 4095 bytes would come back as several entries.
std::vector<std::string> lines(std::FILE* f) {
  std::rewind(f);
  std::vector<std::string> out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string l(buf);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// The file is rewound after writing so the bridge reads the text from its first byte.
std::FILE* input(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

// Four lines go in but three answers are expected: the blank line gets none, and "not json" gets
// an error with a null id.
TEST(StdioBridge, AnswersEveryLineAndAWaitingCallDoesNotBlockOthers) {
  Registry r;
  std::mutex mu;
  std::condition_variable cv;
  bool fastRan = false;
  // "Wait" only finishes once "Fast" has run: with one worker for all calls this would stall.
  r.add("Wait", [&]() -> std::string {
    std::unique_lock lock(mu);
    // After 10 seconds the wait gives up and returns "stalled", so a stalled bridge fails the
    // assertion instead of hanging the test.
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return fastRan; }) ? "woke" : "stalled";
  });
  r.add("Fast", [&]() {
    std::lock_guard lock(mu);
    fastRan = true;
    cv.notify_all();
    return 1;
  });
  EventHub events;
  std::FILE* in = input(
      "{\"id\":1,\"method\":\"Wait\",\"args\":[]}\n"
      "not json\n"
      "\n"
      "{\"id\":\"x\",\"method\":\"Fast\"}\n");
  std::FILE* out = std::tmpfile();
  // This returns once input ends and every answer has been written, which lets the output be read
  // straight away.
  runStdioBridge(r, events, in, out);
  auto got = lines(out);
  std::fclose(out);
  std::fclose(in);
  ASSERT_EQ(got.size(), 3u);
  // Every message is read on a worker, so the three answers may come in any order.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got[0], "{\"id\":\"x\",\"result\":1}");
  EXPECT_EQ(got[1], "{\"id\":1,\"result\":\"woke\"}");
  EXPECT_EQ(got[2].rfind("{\"id\":null,\"error\":\"ungültige Nachricht: ", 0), 0u) << got[2];
}

// 4 threads each emit 300 events carrying their thread index and sequence number; next[t] holds
// the number expected next from thread t.
TEST(StdioBridge, EventsFromManyThreadsKeepEachThreadsOrder) {
  Registry r;
  EventHub events;
  constexpr int kThreads = 4, kPerThread = 300;
  r.add("Burst", [&]() {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) events.emit("tick", t, i);
      });
    for (auto& th : threads) th.join();
    return true;
  });
  std::FILE* in = input("{\"id\":1,\"method\":\"Burst\",\"args\":[]}\n");
  std::FILE* out = std::tmpfile();
  runStdioBridge(r, events, in, out);
  auto got = lines(out);
  std::fclose(out);
  std::fclose(in);
  // One line per event (1200) plus one answer line.
  ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kPerThread + 1));
  EXPECT_EQ(got.back(), "{\"id\":1,\"result\":true}");  // the answer follows every event of the call
  std::vector<int> next(kThreads, 0);
  for (size_t k = 0; k + 1 < got.size(); ++k) {
    auto msg = parseJson(got[k]);
    ASSERT_TRUE(msg) << got[k];
    EXPECT_EQ((*msg)["event"], "tick");
    int t = (*msg)["args"][0].get<int>();
    EXPECT_EQ((*msg)["args"][1].get<int>(), next[t]++) << "thread " << t << " out of order";
  }
}

// The bridge exits when its input ends, so pclose returning 0 shows a normal exit.
TEST(StdioBridge, ProgramAnswersGetVersionFromAShell) {
  std::string cmd = std::string("printf '{\"id\":1,\"method\":\"GetVersion\",\"args\":[]}\\n' | HOME=/tmp ") +
                    ORLITH_BIN + " --stdio";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(::pclose(p), 0);
  EXPECT_EQ(out, "{\"id\":1,\"result\":\"1.0.41\"}\n");
}

}  // namespace
}  // namespace oc

namespace oc {
namespace {

// The script writes to stdout and reads a line from stdin. Only the two protocol answers may
// appear, so its output must stay off the protocol stream and its read must not consume call 2.
TEST(StdioBridge, AnEditorWeWaitForCannotTouchTheProtocol) {
  char dir[] = "/tmp/oc-stdio-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string editor = std::string(dir) + "/editor";
  std::FILE* f = std::fopen(editor.c_str(), "w");
  // A terminal editor reads its keys from stdin and draws on stdout.
  std::fputs("#!/bin/sh\necho garbage-from-editor\nread line\nexit 0\n", f);
  std::fclose(f);
  ::chmod(editor.c_str(), 0755);
  std::string file = std::string(dir) + "/notes.txt";
  std::fclose(std::fopen(file.c_str(), "w"));
  std::string cmd = "printf '{\"id\":1,\"method\":\"EditLocal\",\"args\":[\"" + file +
                    "\"]}\\n{\"id\":2,\"method\":\"GetVersion\",\"args\":[]}\\n' | HOME=" + dir + " EDITOR=" + editor +
                    " " + ORLITH_BIN + " --stdio 2>/dev/null";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> got;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) got.emplace_back(buf);
  ::pclose(p);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"{\"id\":1}\n", "{\"id\":2,\"result\":\"1.0.41\"}\n"}));
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
}  // namespace oc

namespace oc {
namespace {

// The 200-byte line exceeds the 64-byte limit and is refused without being read, hence the null
// id; the next line is still served.
TEST(StdioBridge, ALineAboveTheLimitIsRefusedAndTheNextOneServed) {
  Registry r;
  r.add("Ping", [] { return std::string("pong"); });
  EventHub events;
  std::FILE* in = input(std::string(200, 'x') + "\n{\"id\":2,\"method\":\"Ping\",\"args\":[]}\n");
  std::FILE* out = std::tmpfile();
  StdioBridge bridge(r, events, DispatcherLimits{.maxMessageBytes = 64});
  EXPECT_TRUE(bridge.serve(in, out));
  auto got = lines(out);
  std::fclose(out);
  std::fclose(in);
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"({"id":null,"error":"Nachricht zu groß: höchstens 64 Bytes","code":"badArgument"})",
                     R"({"id":2,"result":"pong"})",
                 }));
}

using StdioProcess = testing::StdioProgram;

std::string pickCall(int id) { return R"({"id":)" + std::to_string(id) + R"(,"method":"PickLocalDir","args":[]})"; }

// Four hundred choosers at once: a few are shown, the rest refused at once; the end
// of input answers the shown ones as cancelled, and the process ends.
TEST(StdioBridge, EndOfInputAnswersOpenChoosersAsCancelledAndEnds) {
  // Each call yields either a dialog:pick event or a busy refusal, and any other line fails the
  // test. The shown count must equal kMaxOpenPicks.
  StdioProcess p;
  constexpr int kCalls = 400;
  for (int id = 1; id <= kCalls; ++id) ASSERT_TRUE(p.send(pickCall(id)));
  int asked = 0, refused = 0;
  while (asked + refused < kCalls) {
    auto l = p.line();
    ASSERT_TRUE(l) << "after " << asked << " shown and " << refused << " refused";
    if (l->find(R"("event":"dialog:pick")") != std::string::npos) ++asked;
    else if (l->find(R"("error":"zu viele offene Dialoge","code":"busy")") != std::string::npos) ++refused;
    else ADD_FAILURE() << *l;
  }
  EXPECT_EQ(asked, int(HeadlessShell::kMaxOpenPicks));

  // Closing input answers each shown chooser with an empty result, and the process must then exit
  // with status 0.
  p.closeInput();
  int cancelled = 0;
  while (auto l = p.line()) {
    EXPECT_NE(l->find(R"(,"result":""})"), std::string::npos) << *l;
    ++cancelled;
  }
  EXPECT_EQ(cancelled, asked);
  auto status = p.waitExit();
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// The chooser for call 1 is still open when QuitApp arrives; both are answered, and the process
// exits while its input stays open.
TEST(StdioBridge, QuitAppEndsTheProcessWhileItsInputIsStillOpen) {
  StdioProcess p;
  ASSERT_TRUE(p.send(pickCall(1)));
  auto asked = p.line();
  ASSERT_TRUE(asked);
  EXPECT_NE(asked->find(R"("event":"dialog:pick")"), std::string::npos) << *asked;
  ASSERT_TRUE(p.send(R"({"id":2,"method":"QuitApp","args":[]})"));
  std::vector<std::string> rest;
  while (auto l = p.line()) rest.push_back(*l);
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{R"({"id":1,"result":""})", R"({"id":2})"}));
  auto status = p.waitExit();
  ASSERT_TRUE(status) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

}  // namespace
}  // namespace oc
