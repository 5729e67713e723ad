/*
 * Implements the shell for the windowless modes: openUrl starts xdg-open detached, the clipboard
 * and questions always fail, and quit runs the callback given at construction. pick sends a
 * chooser request as an event and blocks until answerPick stores the page's answer under the same
 * id, or cancelPicks ends the wait. mu_ guards picks_, nextPick_ and closing_, and answered_ wakes
 * the waiters.
 */
#include "app/headless_shell.h"

#include "bridge/events.h"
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

namespace oc {

HeadlessShell::~HeadlessShell() { cancelPicks(); }

void HeadlessShell::cancelPicks() {
  std::lock_guard lock(mu_);
  closing_ = true;
  answered_.notify_all();
}

Result<std::string> HeadlessShell::pick(const PickRequest& r) {
  if (!events_) return fail("kein Dialog verfügbar");
  int64_t id;
  {
    std::lock_guard lock(mu_);
    // After cancelPicks, a new chooser returns at once as cancelled, with an empty path.
    if (closing_) return std::string();
    if (picks_.size() >= kMaxOpenPicks) return fail("zu viele offene Dialoge", ErrCode::Busy);
    id = nextPick_++;
    // The empty optional marks the id as waiting, which is what answerPick checks.
    picks_[id] = std::nullopt;
  }
  static const char* kinds[] = {"open", "save", "folder"};
  Json filters = Json::array();
  for (const auto& f : r.filters) filters.push_back(Json{{"label", f.label}, {"pattern", f.pattern}});
  Json request = {{"id", id},
                  {"kind", kinds[static_cast<int>(r.kind)]},
                  {"title", r.title},
                  {"name", r.suggestedName},
                  {"filters", filters}};
  events_->emit("dialog:pick", request);
  std::unique_lock lock(mu_);
  // The call waits like a modal dialog would. A page that went away answers
  // nothing: the end of the program cancels the wait, and a day ends it anyway.
  answered_.wait_for(lock, std::chrono::hours(24), [&] { return closing_ || picks_[id].has_value(); });
  // Whatever ended the wait, the entry is read and erased under the lock.
  std::optional<std::string> answer = picks_[id];
  picks_.erase(id);
  if (answer) return *answer;
  if (closing_) return std::string();
  return fail("Dialog ohne Antwort geschlossen");
}

bool HeadlessShell::answerPick(int64_t id, const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = picks_.find(id);
  // An unknown id, or one that was already answered, is refused, so a second answer never replaces
  // the first.
  if (it == picks_.end() || it->second) return false;
  it->second = path;
  answered_.notify_all();
  return true;
}

}  // namespace oc
