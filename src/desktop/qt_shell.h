// The window's side of what the backend asks of its host: browser, clipboard,
// quitting, raising the window and questions. Bound methods call these from worker
// threads; each one does its work on the GUI thread.
#pragma once

#include <memory>

#include "core/shell_host.h"
#include "desktop/gui_port.h"

class QWidget;

namespace oc {

class QtShell : public ShellHost {
 public:
  explicit QtShell(QWidget& window) : window_(window), port_(std::make_unique<GuiPort>()) {}

  void openUrl(const std::string& url) override;
  Status setClipboardText(const std::string& text) override;
  void quit() override;
  void bringToFront() override;
  Result<std::string> askQuestion(const std::string& title, const std::string& message,
                                  const std::vector<std::string>& buttons,
                                  const std::string& defaultButton) override;
  Result<std::string> pick(const PickRequest& request) override;

  // From here on every request fails or does nothing; callers still waiting are
  // released. On the GUI thread, before the window goes away.
  void close() { port_->close(); }

 private:
  QWidget& window_;
  std::unique_ptr<GuiPort> port_;
};

}  // namespace oc
