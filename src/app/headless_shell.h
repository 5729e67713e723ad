// The shell of the modes without a window (--serve, --stdio): links go to the
// desktop's browser through xdg-open, there is no clipboard and no window to
// raise, and file choosers are shown by the page itself: a "dialog:pick" event
// asks it, and its AnswerPick call brings the choice back to the waiting call.
// When the page is gone for good (end of input, quit) every chooser still open
// is answered as cancelled.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "core/shell_host.h"

namespace oc {

class HeadlessShell : public ShellHost {
 public:
  explicit HeadlessShell(std::function<void()> onQuit = {}) : onQuit_(std::move(onQuit)) {}
  ~HeadlessShell() override;

  void openUrl(const std::string& url) override;
  Status setClipboardText(const std::string& text) override;
  void quit() override;
  void bringToFront() override {}
  Result<std::string> askQuestion(const std::string& title, const std::string& message,
                                  const std::vector<std::string>& buttons, const std::string& defaultButton) override;
  Result<std::string> pick(const PickRequest& request) override;

  // Where the page asks: set before the page can call (events go through it).
  void setEvents(class EventHub* events) { events_ = events; }
  // The page's answer to request `id`; false when nothing waits for it.
  bool answerPick(int64_t id, const std::string& path);
  // Answers every open chooser, and every later one at once, as cancelled ("").
  void cancelPicks();

  // Choosers open at once. The page shows one at a time; each open one holds a
  // worker of the bridge, which must keep room for the page's AnswerPick.
  static constexpr size_t kMaxOpenPicks = 16;

 private:
  std::function<void()> onQuit_;
  class EventHub* events_ = nullptr;
  std::mutex mu_;
  std::condition_variable answered_;
  int64_t nextPick_ = 1;
  std::map<int64_t, std::optional<std::string>> picks_;  // id -> the answer once given
  bool closing_ = false;
};

}  // namespace oc
