// The dispatcher under load: a bounded pool with a queue, refusals that carry the
// call's id, a thread that cannot be started, and reading off the caller's thread.
#include "bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace oc {
namespace {

using namespace std::chrono_literals;

// A method that holds its worker until the gate opens, counting how many run at once.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int running = 0;
  int mostAtOnce = 0;

  void pass() {
    std::unique_lock lock(mu);
    ++running;
    mostAtOnce = std::max(mostAtOnce, running);
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    --running;
  }
  bool waitRunning(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 30s, [&] { return running == n; });
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

// Collects answers from any thread.
struct Answers {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> got;

  Dispatcher::Reply reply() {
    return [this](std::string text) {
      std::lock_guard lock(mu);
      got.push_back(std::move(text));
      cv.notify_all();
    };
  }
  size_t count() {
    std::lock_guard lock(mu);
    return got.size();
  }
  std::vector<std::string> waitFor(size_t n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, 30s, [&] { return got.size() >= n; });
    auto out = got;
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string blockCall(int id) { return R"({"id":)" + std::to_string(id) + R"(,"method":"Block","args":[]})"; }

TEST(Dispatcher, RunsAtMostThePoolQueuesTheRestAndRefusesPastTheQueue) {
  Registry r;
  Gate gate;
  r.add("Block", [&] { gate.pass(); });
  Answers answers;
  {
    Dispatcher d(r, DispatcherLimits{.maxWorkers = 3, .maxQueued = 4});
    for (int id = 1; id <= 3; ++id) d.handle(blockCall(id), answers.reply());
    ASSERT_TRUE(gate.waitRunning(3));
    for (int id = 4; id <= 9; ++id) d.handle(blockCall(id), answers.reply());
    // Three run, four wait, and the last two are refused at once, by their ids.
    EXPECT_EQ(d.pending(), 7u);
    EXPECT_EQ(answers.waitFor(2), (std::vector<std::string>{
                                      R"({"id":8,"error":"zu viele Aufrufe gleichzeitig","code":"busy"})",
                                      R"({"id":9,"error":"zu viele Aufrufe gleichzeitig","code":"busy"})",
                                  }));
    gate.release();
    EXPECT_TRUE(d.waitIdle(30s));
  }
  EXPECT_EQ(gate.mostAtOnce, 3);
  auto all = answers.waitFor(9);
  for (int id = 1; id <= 7; ++id)
    EXPECT_NE(std::find(all.begin(), all.end(), R"({"id":)" + std::to_string(id) + "}"), all.end()) << id;
}

TEST(Dispatcher, AThreadThatCannotStartNeverTakesTheProgramDown) {
  Registry r;
  Gate gate;
  r.add("Block", [&] { gate.pass(); });
  r.add("Quick", [] { return 1; });

  // One worker starts, every later thread fails: the calls wait for that worker.
  int started = 0;
  auto onlyOne = [&](std::function<void()> work) {
    if (started++ > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(std::move(work)).detach();
  };
  Answers some;
  {
    Dispatcher d(r, {}, onlyOne);
    d.handle(blockCall(1), some.reply());
    ASSERT_TRUE(gate.waitRunning(1));
    d.handle(R"({"id":2,"method":"Quick","args":[]})", some.reply());
    d.handle(R"({"id":3,"method":"Quick","args":[]})", some.reply());
    EXPECT_EQ(some.count(), 0u);
    gate.release();
    EXPECT_TRUE(d.waitIdle(30s));
  }
  EXPECT_EQ(some.waitFor(3), (std::vector<std::string>{R"({"id":1})", R"({"id":2,"result":1})",
                                                       R"({"id":3,"result":1})"}));

  // No thread at all: the call is answered with the reason, by its id.
  Answers none;
  Dispatcher d(r, {}, [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::not_enough_memory), "thread");
  });
  d.handle(R"({"id":"x","method":"Quick","args":[]})", none.reply());
  ASSERT_EQ(none.count(), 1u);
  EXPECT_EQ(none.got[0].rfind(R"({"id":"x","error":"Aufruf konnte nicht gestartet werden: thread)", 0), 0u)
      << none.got[0];
  EXPECT_EQ(d.pending(), 0u);
}

TEST(Dispatcher, ReadsMessagesOnItsWorkersAndRefusesOversizedOnesUnread) {
  Registry r;
  Gate gate;
  r.add("Block", [&] { gate.pass(); });
  Answers answers;
  Dispatcher d(r, DispatcherLimits{.maxWorkers = 1, .maxMessageBytes = 100});
  d.handle(blockCall(1), answers.reply());
  ASSERT_TRUE(gate.waitRunning(1));

  // With the only worker busy, not even a broken message is looked at here.
  d.handle("not json", answers.reply());
  EXPECT_EQ(answers.count(), 0u);
  // Too large is known without reading it.
  d.handle(R"({"id":5,"method":"Block","args":[")" + std::string(100, 'x') + R"("]})", answers.reply());
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_EQ(answers.got[0],
            R"({"id":null,"error":"Nachricht zu groß: höchstens 100 Bytes","code":"badArgument"})");

  gate.release();
  auto all = answers.waitFor(3);
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const std::string& a) { return a.starts_with(R"({"id":null,"error":"ungültige Nachricht: )"); }),
            1)
      << ::testing::PrintToString(all);
}

// Objects with very many keys, as a hostile or broken message may hold: reading
// them takes steps in proportion to their size (a quadratic reader would not end
// within the test's time), and a repeated key keeps its first place and last value.
TEST(WireJson, ObjectsWithManyKeysReadInLinearSteps) {
  constexpr int kKeys = 400'000;
  std::string text = R"({"id":1,"method":"M","args":[{)";
  for (int i = 0; i < kKeys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k7":"last"}]})";

  auto wire = parseWireJson(text);
  ASSERT_TRUE(wire);
  EXPECT_EQ((*wire)["args"][0].size(), size_t(kKeys));
  EXPECT_EQ((*wire)["args"][0]["k7"], "last");

  // The ordered type of the settings files reads it in linear steps too.
  auto ordered = parseJson(text);
  ASSERT_TRUE(ordered);
  const Json& obj = (*ordered)["args"][0];
  EXPECT_EQ(obj.size(), size_t(kKeys));
  EXPECT_EQ(std::next(obj.begin(), 7).key(), "k7");
  EXPECT_EQ(std::next(obj.begin(), 7).value(), "last");

  for (const char* small : {R"({"a":1,"b":2,"a":3})"}) {
    EXPECT_EQ(dumpJson(*parseJson(small)), R"({"a":3,"b":2})");
    std::string out;
    appendJson(out, *parseWireJson(small));
    EXPECT_EQ(out, R"({"a":3,"b":2})");
  }
}

}  // namespace
}  // namespace oc
