#include "ai/claude.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/text.h"
#include "core/config.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/system.h"
#include "fs/local_fs.h"
#include "net/http.h"

namespace oc {
namespace {

constexpr const char* kModel = "claude-haiku-4-5-20251001";
constexpr int kMaxTokens = 4096;
constexpr const char* kNoAccess = "kein KI-Zugang: weder Claude Code (Terminal) gefunden noch API-Key hinterlegt";

// The tool's answer is one JSON document of a batch of names; more than the API's
// body cap is no answer, and holding it would only use up memory.
constexpr size_t kMaxToolOutput = 16u << 20;

std::chrono::milliseconds envMillis(const char* name, std::chrono::milliseconds fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long long ms = std::strtoll(v, &end, 10);
  if (*end != '\0' || ms <= 0) return fallback;
  return std::chrono::milliseconds(ms);
}

bool isFileNotFolder(const std::string& path) {
  auto st = localFs().stat(path);
  return st && !st->isDir();
}

std::string onSearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string_view rest(path);
  while (true) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty or relative element means a folder below wherever the program was
    // started (a download folder, a stranger's checkout): never a place to take the
    // tool from.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = joinPath(dir, name);
      if (isRunnableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

// The folder the tool runs in: its own, so that it never takes the program's
// working folder (often a user's project) as the project to work on.
std::string cliRunDir() {
  std::string dir = configFile("clirun");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) return "";
  (void)localFs().chmod(dir, 0700);
  return dir;
}

std::string processErrorText(const RunOutput& r, std::chrono::milliseconds limit) {
  if (r.timedOut) {
    auto ms = limit.count();
    std::string span = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "keine Antwort nach " + span + ", abgebrochen";
  }
  if (r.signal != 0) return "beendet durch Signal " + std::to_string(r.signal);
  return "Exit-Code " + std::to_string(r.exitCode);
}

}  // namespace

std::string engineFile() { return configFile(kEngineSetting.file); }

std::string renameEngine() { return trimSpace(readTextSetting(kEngineSetting)); }

Status setRenameEngine(const std::string& value) {
  std::string stored = (value == "cli" || value == "api") ? value : "";
  return writeTextSetting(kEngineSetting, stored);
}

Status setAnthropicKey(CredentialStore& store, const std::string& key) {
  std::string k = trimSpace(key);
  if (k.empty()) {
    (void)store.remove(kAnthropicKeyAccount);  // nothing stored is fine too
    return {};
  }
  // A key is one line of printable characters; a line break would end up in the
  // request's header and a control character is no part of any key.
  if (std::ranges::any_of(k, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return fail("API-Key nicht gespeichert: der Schlüssel enthält Zeilenumbrüche oder Steuerzeichen",
                ErrCode::BadArgument);
  if (Status s = store.set(kAnthropicKeyAccount, k); !s) return wrap("API-Key nicht gespeichert", s.error());
  return {};
}

bool hasAnthropicKey(CredentialStore& store) {
  auto key = store.get(kAnthropicKeyAccount);
  return key && !trimSpace(*key).empty();
}

std::string claudeCLIPath() {
  if (std::string p = onSearchPath("claude"); !p.empty()) return p;
  if (auto home = homeDir()) {
    std::string local = joinPath(*home, ".claude/local/claude");
    if (isFileNotFolder(local)) return local;
  }
  for (const char* p : {"/opt/homebrew/bin/claude", "/usr/local/bin/claude"}) {
    if (isFileNotFolder(p)) return p;
  }
  return "";
}

bool canAI(CredentialStore& store) { return !claudeCLIPath().empty() || hasAnthropicKey(store); }

bool useClaudeCLI() {
  std::string engine = renameEngine();
  if (engine == "cli") return true;
  return engine.empty() && !claudeCLIPath().empty();
}

std::chrono::milliseconds claudeCLITimeout() { return envMillis("ORLITH_AI_CLI_TIMEOUT_MS", std::chrono::seconds(90)); }
std::chrono::milliseconds anthropicAPITimeout() {
  return envMillis("ORLITH_AI_API_TIMEOUT_MS", std::chrono::seconds(60));
}

std::string anthropicBaseURL() {
  const char* env = std::getenv("ANTHROPIC_BASE_URL");
  std::string base = (env && *env) ? trimSpace(env) : "https://api.anthropic.com";
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Result<std::string> suggestRenamesCLI(const std::string& prompt) {
  std::string tool = claudeCLIPath();
  if (tool.empty()) return fail("claude-CLI nicht gefunden");

  // The prompt goes to standard input, never into the argument list, which every
  // local user can read; it holds the user's file names. Tools are off and no MCP
  // server is loaded: the prompt carries names chosen by strangers, which must not
  // be able to make the tool act.
  std::vector<std::string> argv{tool, "-p", "--output-format", "json", "--tools", "", "--strict-mcp-config"};
  RunOptions options;
  options.input = prompt;
  options.deadline = claudeCLITimeout();
  options.workDir = cliRunDir();
  options.maxOutput = kMaxToolOutput;

  auto run = runCaptured(argv, options);
  if (!run) return fail("claude-CLI: " + run.error().message);
  if (run->tooMuchOutput)
    return fail("claude-CLI: Antwort zu groß (mehr als " + std::to_string(kMaxToolOutput) + " Bytes)");
  if (!run->ok()) {
    std::string err = trimSpace(run->err);
    return fail("claude-CLI: " + (err.empty() ? processErrorText(*run, options.deadline) : err));
  }
  if (auto doc = parseJson(run->out); doc && doc->is_object()) {
    auto it = doc->find("result");
    if (it != doc->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  return run->out;
}

Result<std::string> suggestRenamesAPI(CredentialStore& store, const std::string& system, const std::string& user) {
  auto key = store.get(kAnthropicKeyAccount);
  if (!key || key->empty()) return fail(kNoAccess);

  Json body = Json::object();
  body["model"] = kModel;
  body["max_tokens"] = kMaxTokens;
  if (!system.empty()) body["system"] = system;
  body["messages"] = Json::array({Json{{"role", "user"}, {"content", user}}});

  net::HttpRequest post;
  post.method = "POST";
  post.url = anthropicBaseURL() + "/v1/messages";
  post.headers = {{"content-type", "application/json"}, {"x-api-key", *key}, {"anthropic-version", "2023-06-01"}};
  post.body = dumpJson(body);
  post.timeout = anthropicAPITimeout();
  post.followRedirects = false;  // the key goes to the address the user configured, nowhere else
  auto reply = net::httpRequest(post);
  if (!reply) return fail("API-Aufruf fehlgeschlagen: " + reply.error().message);

  auto doc = parseJson(reply->body);
  if (!doc || !doc->is_object()) return fail("Antwort nicht lesbar");
  auto err = doc->find("error");
  if (err != doc->end() && !err->is_null()) {
    if (!err->is_object()) return fail("Antwort nicht lesbar");
    auto msg = err->find("message");
    return fail("API-Fehler: " + (msg != err->end() && msg->is_string() ? msg->get<std::string>() : std::string()));
  }
  if (reply->status != 200) return fail("HTTP " + std::to_string(reply->status));
  std::string text;
  auto content = doc->find("content");
  if (content != doc->end() && content->is_array()) {
    for (const auto& block : *content) {
      if (!block.is_object()) continue;
      auto type = block.find("type");
      auto t = block.find("text");
      if (type != block.end() && type->is_string() && type->get_ref<const std::string&>() == "text" &&
          t != block.end() && t->is_string())
        text += t->get_ref<const std::string&>();
    }
  }
  return text;
}

Result<std::string> askClaude(CredentialStore& store, const std::string& system, const std::string& user) {
  if (useClaudeCLI()) return suggestRenamesCLI(system + "\n\n" + user);
  return suggestRenamesAPI(store, system, user);
}

}  // namespace oc
