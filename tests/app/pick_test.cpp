#include <gtest/gtest.h>

#include <future>

#include "api/bindings.h"
#include "app/headless_shell.h"

namespace oc {
namespace {

// Without a window the page shows the chooser: the call waits for its answer.
TEST(Pickers, HeadlessChoosersAreAnsweredByThePage) {
  EventHub events;
  App app(events);
  Registry r;
  registerAllBindings(r, app);
  HeadlessShell shell;
  shell.setEvents(&events);
  app.setShell(&shell);
  std::promise<Json> asked;
  int seen = 0;
  events.attach([&](const std::string& m) {
    if (seen++ == 0) asked.set_value(*parseJson(m));
  });

  auto call = std::async(std::launch::async, [&] { return r.call("PickWinSCPIni", Json::array()); });
  Json event = asked.get_future().get();
  EXPECT_EQ(event["event"], "dialog:pick");
  const Json& req = event["args"][0];
  EXPECT_EQ(req["kind"], "open");
  EXPECT_EQ(req["title"], "WinSCP.ini auswählen");
  EXPECT_EQ(req["filters"][0]["pattern"], "*.ini");
  int64_t id = req["id"];
  EXPECT_EQ(r.call("AnswerPick", Json::array({id + 1, "/wrong"})).text, "false");
  EXPECT_EQ(r.call("AnswerPick", Json::array({id, "/home/u/WinSCP.ini"})).text, "true");
  EXPECT_EQ(r.call("AnswerPick", Json::array({id, "/again"})).text, "false") << "answered once";
  CallOutcome out = call.get();
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.text, "\"/home/u/WinSCP.ini\"");
  app.setShell(nullptr);
}

}  // namespace
}  // namespace oc
