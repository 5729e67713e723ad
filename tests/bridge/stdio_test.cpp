#include "bridge/transports/stdio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace oc {
namespace {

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

std::FILE* input(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

TEST(StdioBridge, AnswersEveryLineAndAWaitingCallDoesNotBlockOthers) {
  Registry r;
  std::mutex mu;
  std::condition_variable cv;
  bool fastRan = false;
  // "Wait" only finishes once "Fast" has run: with one worker for all calls this would stall.
  r.add("Wait", [&]() -> std::string {
    std::unique_lock lock(mu);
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
  runStdioBridge(r, events, in, out);
  auto got = lines(out);
  std::fclose(out);
  std::fclose(in);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].rfind("{\"id\":null,\"error\":\"ungültige Nachricht: ", 0), 0u) << got[0];
  // "Fast" and the woken "Wait" may answer in either order.
  std::sort(got.begin() + 1, got.end());
  EXPECT_EQ(got[1], "{\"id\":\"x\",\"result\":1}");
  EXPECT_EQ(got[2], "{\"id\":1,\"result\":\"woke\"}");
}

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
