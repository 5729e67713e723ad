/*
 * Builds a private temporary folder that holds a shell script named claude, plus the files the
 * script reads and writes, and puts that folder first on PATH until destruction. Each run of the
 * script deletes its ran and helper markers, stores its arguments NUL-terminated, its working
 * folder and its standard input, then replays the out, err and code files that answer() last
 * wrote. The accessors read those record files back. NoClaudeOnPath swaps PATH the same way and
 * restores it or unsets it again.
 */
#include "support/claude_standin.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace oc::testing {
namespace {

void put(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

std::string get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

ClaudeStandIn::ClaudeStandIn() {
  // mkdtemp rewrites the six X's in place, so the template must be a writable array rather than a
  // literal.
  char tmpl[] = "/tmp/oc-standin-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  tool_ = dir_ + "/claude";
  const std::string d = dir_;
  // With a hang file present, the script backgrounds a sleep, records its pid in helper and waits
  // for it, so killing that pid lets the script go on to print its answer.
  put(tool_,
      "#!/bin/sh\n"
      "D='" + d + "'\n"
      "rm -f \"$D/ran\" \"$D/helper\"\n"
      "printf '%s\\0' \"$@\" > \"$D/args\"\n"
      "pwd > \"$D/cwd\"\n"
      "cat > \"$D/stdin\"\n"
      "touch \"$D/ran\"\n"
      "if [ -e \"$D/hang\" ]; then sleep 60 & echo $! > \"$D/helper\"; wait; fi\n"
      "cat \"$D/out\"\n"
      "cat \"$D/err\" >&2\n"
      "exit \"$(cat \"$D/code\")\"\n");
  ::chmod(tool_.c_str(), 0755);
  // Seeds empty output, empty error and exit code 0, so a run before any answer() prints nothing
  // and succeeds.
  answer("");
  if (const char* p = getenv("PATH")) {
    hadPath_ = true;
    oldPath_ = p;
  }
  setenv("PATH", (dir_ + ":/usr/bin:/bin").c_str(), 1);
}

ClaudeStandIn::~ClaudeStandIn() {
  // Puts back exactly the earlier state, including a PATH that was not set at all.
  if (hadPath_) setenv("PATH", oldPath_.c_str(), 1);
  else unsetenv("PATH");
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void ClaudeStandIn::answer(const std::string& out, const std::string& err, int exitCode) {
  put(dir_ + "/out", out);
  put(dir_ + "/err", err);
  put(dir_ + "/code", std::to_string(exitCode));
  // Removing the hang file makes any answer() cancel an earlier hang().
  std::filesystem::remove(dir_ + "/hang");
}

void ClaudeStandIn::answerResult(const std::string& result) {
  std::string escaped;
  for (char c : result) {
    // Quote and backslash get a backslash, and a newline becomes the two characters \n, so a"b
    // followed by a newline and c ends up as a\"b\nc inside the JSON string.
    if (c == '"' || c == '\\') escaped += '\\';
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped += c;
  }
  answer("{\"type\":\"result\",\"is_error\":false,\"result\":\"" + escaped + "\"}");
}

void ClaudeStandIn::hang() { put(dir_ + "/hang", ""); }

std::vector<std::string> ClaudeStandIn::args() const {
  std::vector<std::string> out;
  std::string all = get(dir_ + "/args");
  size_t start = 0;
  // printf ends every argument with a NUL, so each piece is closed by one: "a\0b\0" gives
  // {"a","b"}, and an empty or missing file gives none.
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      out.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string ClaudeStandIn::input() const { return get(dir_ + "/stdin"); }

std::string ClaudeStandIn::workDir() const {
  std::string s = get(dir_ + "/cwd");
  // pwd ends its line with a newline, which is dropped here.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

int ClaudeStandIn::helperPid() const {
  std::string s = get(dir_ + "/helper");
  // No helper file, or an empty one, means no hanging helper and gives 0.
  return s.empty() ? 0 : std::stoi(s);
}

bool ClaudeStandIn::ran() const { return std::filesystem::exists(dir_ + "/ran"); }

NoClaudeOnPath::NoClaudeOnPath() {
  if (const char* p = getenv("PATH")) {
    had_ = true;
    old_ = p;
  }
  setenv("PATH", "/usr/bin:/bin", 1);
}

NoClaudeOnPath::~NoClaudeOnPath() {
  if (had_) setenv("PATH", old_.c_str(), 1);
  else unsetenv("PATH");
}

}  // namespace oc::testing
