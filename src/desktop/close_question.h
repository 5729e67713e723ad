// The question asked when the window is closed while a sync run applies its
// actions. Pure text choice, kept free of Qt so it can be checked on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oc {

struct CloseQuestion {
  std::string title;
  std::string message;
  std::string quitLabel;  // the only answer that closes the window
  std::string keepLabel;  // the default answer

  std::vector<std::string> buttons() const { return {quitLabel, keepLabel}; }
};

// German for a language setting of at least two bytes beginning with "de"
// ("de", "de-AT", ...), English for anything else.
inline CloseQuestion closeQuestionFor(std::string_view lang) {
  if (lang.size() >= 2 && lang.starts_with("de"))
    return {"Sync läuft",
            "Ein Sync läuft noch. Beenden bricht ihn ab, eine angefangene Datei bleibt zurück. Trotzdem beenden?",
            "Beenden", "Weiter kopieren"};
  return {"Sync running", "A sync is still running. Quitting aborts it and a partial file may remain. Quit anyway?",
          "Quit", "Keep copying"};
}

}  // namespace oc
