// The shell of the modes without a window (--stdio): links go to the desktop's
// browser through xdg-open, and there is no clipboard and no window to raise.
#pragma once

#include <functional>

#include "app/shell_host.h"

namespace oc {

class HeadlessShell : public ShellHost {
 public:
  explicit HeadlessShell(std::function<void()> onQuit = {}) : onQuit_(std::move(onQuit)) {}

  void openUrl(const std::string& url) override;
  Status setClipboardText(const std::string& text) override;
  void quit() override;
  void bringToFront() override {}
  Result<std::string> askQuestion(const std::string& title, const std::string& message,
                                  const std::vector<std::string>& buttons, const std::string& defaultButton) override;

 private:
  std::function<void()> onQuit_;
};

}  // namespace oc
