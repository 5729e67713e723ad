/*
 * Collects Markdown paths from command lines and hands them to the page. Until the page calls
 * takePendingOpenFiles, they pile up in the App's pending list. From then on, with a shell set,
 * each path is sent at once as an "md:open" event and the window is raised. The flag and the list
 * share one mutex, so a path is either queued before the take or sent after it.
 */
#include "app/mdopen.h"

#include <algorithm>

#include "core/paths.h"
#include "fs/local_fs.h"

namespace oc {

bool isMarkdownPath(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  // A dot only counts in the last element: "/a.md/notes" has its dot before the separator and is
  // refused, as is a name with no dot.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return false;
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".md" || ext == ".markdown" || ext == ".mdown" || ext == ".mkd";
}

void openFromArgs(App& app, const std::vector<std::string>& args, const std::string& workDir) {
  for (const auto& arg : args) {
    if (arg.empty() || arg.front() == '-' || !isMarkdownPath(arg)) continue;
    std::string path = arg;
    if (!isAbsolutePath(path) && !workDir.empty()) path = joinPath(workDir, path);
    auto st = localFs().stat(path);
    if (!st || st->isDir()) continue;
    queueOpenFile(app, path);
  }
}

void queueOpenFile(App& app, const std::string& rawPath) {
  size_t b = rawPath.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return;
  size_t e = rawPath.find_last_not_of(" \t\r\n\v\f");
  std::string path = rawPath.substr(b, e - b + 1);
  if (!isMarkdownPath(path)) return;
  bool deliver = false;
  {
    auto& p = app.pendingOpen();
    std::lock_guard lock(p.mu);
    if (p.pageTookPending && app.shell()) deliver = true;
    else p.files.push_back(path);
  }
  // The event and the raise happen outside the lock.
  if (deliver) {
    app.emit("md:open", path);
    bringToFront(app);
  }
}

std::vector<std::string> takePendingOpenFiles(App& app) {
  auto& p = app.pendingOpen();
  std::lock_guard lock(p.mu);
  p.pageTookPending = true;
  std::vector<std::string> taken;
  taken.swap(p.files);
  return taken;
}

void bringToFront(App& app) {
  if (ShellHost* shell = app.shell()) shell->bringToFront();
}

}  // namespace oc
