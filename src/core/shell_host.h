// What the backend needs from the front end that hosts it: the window, native
// dialogs, clipboard, browser. The desktop implements it with Qt; the headless
// modes answer from the page or the desktop environment.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace oc {

// One choice of a file dialog's type list: "WinSCP INI (*.ini)" with "*.ini".
struct FileFilter {
  std::string label;
  std::string pattern;
};

// What a file or folder chooser is asked for.
struct PickRequest {
  enum class Kind { OpenFile, SaveFile, Folder } kind = Kind::OpenFile;
  std::string title;
  std::string suggestedName;  // SaveFile only
  std::vector<FileFilter> filters;
};

class ShellHost {
 public:
  virtual ~ShellHost() = default;

  // Opens a URL (already checked to be http, https or mailto) in the default browser.
  virtual void openUrl(const std::string& url) = 0;
  virtual Status setClipboardText(const std::string& text) = 0;
  // Asks the front end to close; the desktop runs its before-close question first.
  virtual void quit() = 0;
  // Un-minimises, shows and raises the window (nothing without one).
  virtual void bringToFront() = 0;
  // A modal question; returns the label of the button chosen.
  virtual Result<std::string> askQuestion(const std::string& title, const std::string& message,
                                          const std::vector<std::string>& buttons,
                                          const std::string& defaultButton) = 0;
  // A file or folder chooser; the chosen path, or "" when the user cancelled.
  virtual Result<std::string> pick(const PickRequest& request) = 0;
};

}  // namespace oc
