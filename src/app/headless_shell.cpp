#include "app/headless_shell.h"

#include "core/process.h"

namespace oc {

void HeadlessShell::openUrl(const std::string& url) { (void)spawnDetached({"xdg-open", url}); }

Status HeadlessShell::setClipboardText(const std::string&) { return fail("Zwischenablage nicht verfügbar"); }

void HeadlessShell::quit() {
  if (onQuit_) onQuit_();
}

Result<std::string> HeadlessShell::askQuestion(const std::string&, const std::string&, const std::vector<std::string>&,
                                               const std::string&) {
  return fail("kein Fenster für die Rückfrage");
}

}  // namespace oc
