#include "ai/claude.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ai/memory_store.h"
#include "core/json.h"
#include "support/claude_standin.h"
#include "support/http_server.h"
#include "support/temp_home.h"

namespace oc {
namespace {

using testing::ClaudeStandIn;
using testing::ServedAnswer;
using testing::ServedRequest;
using testing::LocalHttpServer;
using testing::MemoryStore;
using testing::NoClaudeOnPath;
using testing::ScopedEnv;

const std::string kKey = "sk-ant-test-7f3e9a";

TEST(AiEngine, EngineSettingKeepsOnlyCliOrApi) {
  testing::TempHome home;
  EXPECT_EQ(renameEngine(), "");  // no file: automatic
  struct Case {
    std::string given, stored;
  } cases[] = {{"cli", "cli"}, {"api", "api"}, {"CLI", ""}, {"auto", ""}, {" api", ""}, {"", ""}};
  for (const auto& c : cases) {
    ASSERT_TRUE(setRenameEngine(c.given));
    EXPECT_EQ(renameEngine(), c.stored) << "given \"" << c.given << "\"";
  }
  struct stat st;
  ASSERT_EQ(::stat(engineFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  home.writeFile(".config/OrlithCommander/engine.txt", "  api\n");
  EXPECT_EQ(renameEngine(), "api");
}

TEST(AiEngine, KeyWithoutAStoreFailsClearlyAndWritesNothing) {
  testing::TempHome home;
  struct NoStore : MemoryStore {
    Status set(const std::string&, const std::string&) override {
      return fail("Cannot autolaunch D-Bus without X11 $DISPLAY");
    }
  } store;
  auto saved = setAnthropicKey(store, kKey);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "API-Key nicht gespeichert: Cannot autolaunch D-Bus without X11 $DISPLAY");
  EXPECT_TRUE(testing::namesIn(home.path(".config/OrlithCommander")).empty());
  EXPECT_FALSE(hasAnthropicKey(store));
}

TEST(AiEngine, KeyWithLineBreaksOrControlCharactersIsRefused) {
  // The key travels in a request header: a line break would add a header of the
  // typist's (or a paste's) choosing.
  testing::TempHome home;
  MemoryStore store;
  const std::vector<std::string> refused{kKey + "\nX-Extra: 1", "sk-ant\rkey", "sk-ant\tkey",
                                         std::string("sk\0ant", 6), kKey + "\x7f", kKey + "\x1b[2J"};
  for (const std::string& bad : refused) {
    auto saved = setAnthropicKey(store, bad);
    ASSERT_FALSE(saved) << bad;
    EXPECT_EQ(saved.error().code, ErrCode::BadArgument);
    EXPECT_FALSE(hasAnthropicKey(store)) << bad;
  }
  ASSERT_TRUE(setAnthropicKey(store, "  " + kKey + "\n"));  // surrounding white space is trimmed, not refused
  EXPECT_EQ(store.secrets[kAnthropicKeyAccount], kKey);
}

TEST(AiEngine, ChoosesTheEngineByTheSettingAndWhatIsThere) {
  testing::TempHome home;
  LocalHttpServer api([](const ServedRequest&) {
    return ServedAnswer{200, "application/json", R"({"content":[{"type":"text","text":"from api"}]})"};
  });
  ScopedEnv base("ANTHROPIC_BASE_URL", api.url(""));
  const std::string noAccess = "kein KI-Zugang: weder Claude Code (Terminal) gefunden noch API-Key hinterlegt";
  struct Case {
    const char* engine;
    bool tool, key;
    std::string want;  // the answer, or the error text
    bool canAI;
  } cases[] = {
      {"", true, false, "from cli", true},
      {"", false, true, "from api", true},
      {"", false, false, noAccess, false},
      {"api", true, false, noAccess, true},  // the user chose the API: the tool is not used
      {"api", true, true, "from api", true},
      {"cli", false, true, "claude-CLI nicht gefunden", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("engine \"") + c.engine + "\" tool " + (c.tool ? "yes" : "no") + " key " +
                 (c.key ? "yes" : "no"));
    ASSERT_TRUE(setRenameEngine(c.engine));
    MemoryStore store;
    if (c.key) store.secrets[kAnthropicKeyAccount] = kKey;
    std::optional<ClaudeStandIn> tool;
    std::optional<NoClaudeOnPath> none;
    if (c.tool) {
      tool.emplace();
      tool->answerResult("from cli");
    } else {
      none.emplace();
    }
    EXPECT_EQ(canAI(store), c.canAI);
    auto answer = askClaude(store, "sys", "user");
    EXPECT_EQ(answer ? *answer : answer.error().message, c.want);
  }
}

TEST(AiEngine, ToolGetsThePromptOnStandardInputWithToolsOffInItsOwnFolder) {
  // The argument list is readable by every local user and the prompt holds file
  // names chosen by strangers: it goes to standard input, whatever its size, and the
  // tool may not act on it.
  testing::TempHome home;
  ClaudeStandIn tool;
  tool.answerResult("antwort");
  ASSERT_TRUE(setRenameEngine("cli"));
  MemoryStore store;
  const std::vector<std::string> args{"-p", "--output-format", "json", "--tools", "", "--strict-mcp-config"};
  for (std::string user : {std::string("user text; $(touch /tmp/x) `id`"), std::string(600 * 1024, 'p')}) {
    auto answer = askClaude(store, "system text", user);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, "antwort");
    EXPECT_EQ(tool.args(), args);
    EXPECT_TRUE(tool.input() == "system text\n\n" + user);
  }
  EXPECT_EQ(tool.workDir(), home.configPath("clirun"));
  struct stat st;
  ASSERT_EQ(::stat(home.configPath("clirun").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AiEngine, ToolAnswersAndFailures) {
  testing::TempHome home;
  ClaudeStandIn tool;
  struct Case {
    const char* what;
    std::string out, err;
    int code;
    std::string want;
  } cases[] = {
      {"JSON result", R"({"type":"result","result":"[\"a.jpg\"]"})", "", 0, R"(["a.jpg"])"},
      {"plain text", "just text\n", "", 0, "just text\n"},
      {"JSON with an empty result", R"({"result":""})", "", 0, R"({"result":""})"},
      {"exit with stderr", "", "  Invalid API key · Please run /login \n", 1,
       "claude-CLI: Invalid API key · Please run /login"},
      {"exit without stderr", "", "", 3, "claude-CLI: Exit-Code 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tool.answer(c.out, c.err, c.code);
    auto answer = suggestRenamesCLI("prompt");
    EXPECT_EQ(answer ? *answer : answer.error().message, c.want);
  }
}

TEST(AiEngine, HangingToolIsKilledWithItsHelpersAtTheDeadline) {
  testing::TempHome home;
  ClaudeStandIn tool;
  tool.hang();
  ScopedEnv limit("ORLITH_AI_CLI_TIMEOUT_MS", "400");
  auto answer = suggestRenamesCLI("prompt");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "claude-CLI: keine Antwort nach 400 ms, abgebrochen");
  int helper = tool.helperPid();
  ASSERT_GT(helper, 0);
  for (int i = 0; i < 200 && ::kill(helper, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(::kill(helper, 0), 0) << "the tool's helper outlived the deadline";
}

TEST(AiEngine, ToolOutputIsCappedAt16MiB) {
  testing::TempHome home;
  ClaudeStandIn tool;
  tool.answer(std::string((16 << 20) + 1, 'x'));
  auto answer = suggestRenamesCLI("prompt");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "claude-CLI: Antwort zu groß (mehr als 16777216 Bytes)");
}

TEST(AiEngine, ToolLookupSkipsRelativeAndEmptySearchPathElements) {
  // A "claude" in the folder the program was started from is never taken.
  testing::TempHome home;
  for (const char* planted : {"claude", "work/claude"}) {
    home.writeFile(planted, "#!/bin/sh\necho planted\n");
    ::chmod(home.path(planted).c_str(), 0755);
  }
  char* was = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(home.path("").c_str()), 0);
  for (const char* path : {":/usr/bin:/bin", ".:/usr/bin", "/usr/bin::/bin", "work:/bin", "./:/bin"}) {
    ScopedEnv env("PATH", path);
    std::string found = claudeCLIPath();
    EXPECT_TRUE(found.empty() || found[0] == '/') << path << " gave " << found;
    EXPECT_EQ(found.find(home.path("")), std::string::npos) << path << " gave " << found;
  }
  ASSERT_EQ(::chdir(was), 0);
  std::free(was);
}

TEST(AiEngine, MessagesApiRequestAndAnswers) {
  testing::TempHome home;
  NoClaudeOnPath none;
  ServedAnswer next;
  LocalHttpServer api([&](const ServedRequest&) { return next; });
  ScopedEnv base("ANTHROPIC_BASE_URL", api.url("") + "/");
  MemoryStore store;
  store.secrets[kAnthropicKeyAccount] = kKey;

  struct Case {
    const char* what;
    ServedAnswer reply;
    std::string want;
  } cases[] = {
      {"two text blocks joined",
       {200, "application/json",
        R"({"id":"m","content":[{"type":"text","text":"[\"a\","},{"type":"tool_use","text":"x"},)"
        R"({"type":"text","text":"\"b\"]"}],"usage":{}})"},
       R"(["a","b"])"},
      {"no text block", {200, "application/json", R"({"content":[]})"}, ""},
      {"overloaded", {529, "application/json", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"},
       "API-Fehler: Overloaded"},
      {"rejected key", {401, "application/json", R"({"type":"error","error":{"message":"invalid x-api-key"}})"},
       "API-Fehler: invalid x-api-key"},
      {"HTML from a gateway", {502, "text/html", "<html><body>Bad Gateway</body></html>"}, "Antwort nicht lesbar"},
      {"status without error object", {500, "application/json", R"({"content":[]})"}, "HTTP 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    next = c.reply;
    auto answer = suggestRenamesAPI(store, "the system", "the user");
    EXPECT_EQ(answer ? *answer : answer.error().message, c.want);
  }

  auto requests = api.requests();
  ASSERT_FALSE(requests.empty());
  const auto& r = requests.front();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/messages");
  EXPECT_EQ(r.header("x-api-key"), kKey);
  EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(r.header("content-type"), "application/json");
  auto body = parseJson(r.body);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["model"], "claude-haiku-4-5-20251001");
  EXPECT_EQ((*body)["max_tokens"], 4096);
  EXPECT_EQ((*body)["system"], "the system");
  EXPECT_EQ(dumpJson((*body)["messages"]), R"([{"role":"user","content":"the user"}])");

  next = {200, "application/json", R"({"content":[{"type":"text","text":"ok"}]})"};
  ASSERT_TRUE(suggestRenamesAPI(store, "", "u"));
  auto noSystem = parseJson(api.requests().back().body);
  EXPECT_FALSE(noSystem->contains("system")) << "an empty system text is left out";
}

TEST(AiEngine, SilentServerEndsWithTheTimeoutError) {
  testing::TempHome home;
  LocalHttpServer api([](const ServedRequest&) { return ServedAnswer{.delay = std::chrono::seconds(60)}; });
  ScopedEnv base("ANTHROPIC_BASE_URL", api.url(""));
  ScopedEnv limit("ORLITH_AI_API_TIMEOUT_MS", "500");
  MemoryStore store;
  store.secrets[kAnthropicKeyAccount] = kKey;
  auto started = std::chrono::steady_clock::now();
  auto answer = suggestRenamesAPI(store, "s", "u");
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().message.starts_with("API-Aufruf fehlgeschlagen: ")) << answer.error().message;
  EXPECT_EQ(answer.error().message.find(kKey), std::string::npos);
  EXPECT_LT(took, std::chrono::seconds(20)) << "the limit from the environment was not applied";
}

TEST(AiEngine, NothingListeningIsATransportError) {
  testing::TempHome home;
  ScopedEnv base("ANTHROPIC_BASE_URL", "http://127.0.0.1:" + std::to_string(testing::unusedLoopbackPort()));
  MemoryStore store;
  store.secrets[kAnthropicKeyAccount] = kKey;
  auto answer = suggestRenamesAPI(store, "s", "u");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().message.starts_with("API-Aufruf fehlgeschlagen: ")) << answer.error().message;
}

}  // namespace
}  // namespace oc
