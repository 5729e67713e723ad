/*
 * Starts a program on a local file: $EDITOR when it is set and not empty, else xdg-open. The
 * program is either waited for, with its exit status checked, or started detached.
 */
#include "fs/editor.h"

#include <cstdlib>

#include "core/process.h"

namespace oc {
namespace {

std::string editorProgram() {
  const char* e = std::getenv("EDITOR");
  // An unset variable and an empty one both give "", which sends callers to xdg-open.
  return e ? std::string(e) : std::string();
}

Status exitedCleanly(const std::string& program, const std::string& path, const Result<int>& run) {
  if (!run) return std::unexpected(run.error());
  // A non-zero exit becomes an error that names the program, the path and the status.
  if (*run != 0) return fail(program + " " + path + ": beendet mit Status " + std::to_string(*run));
  return {};
}

// A relative name starting with "-" would be read as an option by the program.
std::string asArgument(const std::string& path) {
  // For example "-x" becomes "./-x"; an absolute path and "" are passed unchanged.
  return !path.empty() && path.front() == '-' ? "./" + path : path;
}

}  // namespace

Status openWithDefaultApp(const std::string& path, bool wait) {
  std::vector<std::string> argv = {"xdg-open", asArgument(path)};
  if (!wait) return spawnDetached(argv, ChildStdio::Null);
  return exitedCleanly("xdg-open", path, runAndWait(argv, ChildStdio::Null));
}

Status openInEditor(const std::string& path) {
  std::string editor = editorProgram();
  if (editor.empty()) return openWithDefaultApp(path, true);
  return exitedCleanly(editor, path, runAndWait({editor, asArgument(path)}, ChildStdio::Inherit));
}

void openInEditorAsync(const std::string& path) {
  std::string editor = editorProgram();
  if (editor.empty()) {
    (void)openWithDefaultApp(path, false);
    return;
  }
  (void)spawnDetached({editor, asArgument(path)}, ChildStdio::Inherit);
}

}  // namespace oc
