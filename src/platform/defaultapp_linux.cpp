// The default application through the freedesktop tools: `xdg-mime` reads and
// writes the user's choice; the choice names a desktop entry, which is installed
// in the user's applications folder when the system has none for the program.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/process.h"
#include "fs/local_fs.h"
#include "fs/tree.h"
#include "platform/defaultapp.h"

namespace oc {
namespace {

constexpr const char* kDesktopId = "orlith-commander.desktop";
// Marks an entry this program wrote, which it may bring up to date.
constexpr const char* kGeneratedKey = "X-Orlith-Generated=true";
constexpr std::chrono::milliseconds kToolTimeout{10000};

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string userApplicationsDir() {
  std::string home = homeDir().value_or("");
  return joinPath(envOr("XDG_DATA_HOME", joinPath(home, ".local/share")), "applications");
}

std::vector<std::string> systemApplicationsDirs() {
  std::vector<std::string> out;
  const std::string dirs = envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  std::string_view rest = dirs;
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (!dir.empty()) out.push_back(joinPath(dir, "applications"));
  }
  return out;
}

std::string programPath() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), size_t(n)) : std::string("orlith-commander");
}

// One argument of an Exec line: quoted, with the characters the desktop entry
// format reserves escaped, and "%" doubled so it is no field code.
std::string execArgument(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::string desktopEntry() {
  return std::string("[Desktop Entry]\n") +
         "Type=Application\n"
         "Name=Orlith Virudodoz\n"
         "Comment=Two-pane file manager with a Markdown editor\n"
         "Exec=" + execArgument(programPath()) + " %F\n"
         "MimeType=text/markdown;\n"
         "Terminal=false\n"
         "Categories=Utility;FileManager;TextEditor;\n" +
         kGeneratedKey + "\n";
}

// A desktop entry for the program, the system's or ours; ours follows the
// program when it moved.
Status ensureDesktopEntry() {
  for (const auto& dir : systemApplicationsDirs())
    if (::access(joinPath(dir, kDesktopId).c_str(), R_OK) == 0) return {};
  const std::string dir = userApplicationsDir();
  const std::string file = joinPath(dir, kDesktopId);
  const std::string wanted = desktopEntry();
  if (auto existing = readFile(file)) {
    if (*existing == wanted || existing->find(kGeneratedKey) == std::string::npos) return {};
  }
  OC_TRY(makeDirs(localFs(), dir, 0755));
  return writeFileAtomic(file, wanted, 0644);
}

// xdg-mime's answer, trimmed; an error when it cannot be started ("…: No such
// file") or fails ("xdg-mime endete mit N").
Result<std::string> xdgMime(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdg-mime"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.deadline = kToolTimeout;
  OC_ASSIGN_OR_RETURN(RunOutput run, runCaptured(argv, options));
  if (!run.ok()) return fail("xdg-mime endete mit " + std::to_string(run.exitCode));
  std::string out = std::move(run.out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

DefaultAppState markdownDefaultState() {
  DefaultAppState state;
  state.Mode = "direct";
  auto current = xdgMime({"query", "default", kMarkdownMime});
  // Without the tool there is nothing to offer.
  state.Supported = current.has_value() || current.error().message.find("xdg-mime endete") == 0;
  if (!current) return state;
  state.Known = true;
  state.IsDefault = *current == kDesktopId;
  return state;
}

Status makeMarkdownDefault() {
  if (auto entry = ensureDesktopEntry(); !entry) return fail("md.err.setDefault " + entry.error().message);
  if (auto set = xdgMime({"default", kDesktopId, kMarkdownMime}); !set)
    return fail("md.err.setDefault " + set.error().message);
  return {};
}

}  // namespace oc
