// The AI engine: one request (system text, user text -> answer text) carried either
// by the `claude` command-line tool, signed in by the user, or by the Messages API
// with a key from the credential store. Which one is decided anew on every request
// from the engine setting and from whether the tool can be found.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "core/error.h"
#include "remote/credentials.h"

namespace oc {

// "cli", "api" or "" (automatic), trimmed.
inline constexpr TextSetting kEngineSetting{"engine.txt", "", false};
inline constexpr const char* kAnthropicKeyAccount = "anthropic-api-key";

// The engine setting's file and its value ("cli", "api" or "").
std::string engineFile();
std::string renameEngine();
// Stores "cli" or "api"; anything else (also "CLI" or " api") as "" (automatic).
Status setRenameEngine(const std::string& value);

// Trimmed; a non-empty key is stored (the store's error is returned), an empty one
// deletes the stored key, ignoring whether there was one. A key with a line break or
// another control character is refused and nothing is stored.
Status setAnthropicKey(CredentialStore& store, const std::string& key);
bool hasAnthropicKey(CredentialStore& store);

// The tool on PATH (absolute elements only), else in ~/.claude/local, else in the
// usual install folders; "" when it is nowhere. Searched on every call.
std::string claudeCLIPath();
bool canAI(CredentialStore& store);

// True when the request goes to the tool, by the engine rule: setting "cli"; or
// automatic and the tool is found.
bool useClaudeCLI();

// One prompt through the tool: `claude -p --output-format json` with its tools off,
// the prompt on standard input; answer = its JSON `result`, else its whole output
// (at most 16 MiB).
Result<std::string> suggestRenamesCLI(const std::string& prompt);
// One request to the Messages API with the stored key.
Result<std::string> suggestRenamesAPI(CredentialStore& store, const std::string& system, const std::string& user);

// One request through the engine the user chose. Errors of the engine are the
// user-facing texts; none of them ever holds the key.
Result<std::string> askClaude(CredentialStore& store, const std::string& system, const std::string& user);

// Time limits: 90 s for the tool and 60 s for the whole HTTPS exchange, unless the
// environment shortens or lengthens them (ORLITH_AI_CLI_TIMEOUT_MS,
// ORLITH_AI_API_TIMEOUT_MS; see docs/ai-engine.md).
std::chrono::milliseconds claudeCLITimeout();
std::chrono::milliseconds anthropicAPITimeout();

// "https://api.anthropic.com" or $ANTHROPIC_BASE_URL, without a trailing "/".
std::string anthropicBaseURL();

}  // namespace oc
