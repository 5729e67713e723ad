// Carrying the settings to another machine: one JSON document with the content of the
// nine settings files of the configuration folder. Passwords are never part of it
// (they stay in the credential store). An import writes only those nine names, each
// through the atomic settings writer, keeping the file it replaces as ".bak-import".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/shell_host.h"
#include "core/error.h"

namespace oc {

// The settings files, in the order of the document.
inline constexpr std::array<const char*, 9> kSettingsFiles = {
    "sessions.json", "sync-plans.json", "favorites.json", "custom-themes.json", "known_hosts",
    "theme.txt",     "lang.txt",        "uiscale.json",   "tabs.json"};

inline constexpr const char* kSettingsApp = "Orlith Virudodoz";

// The export document of the current configuration folder (two-space indentation,
// files in sorted order), or "keine Einstellungen zum Exportieren gefunden".
Result<std::string> exportSettingsDocument(std::string_view version);

// Writes the listed files of `document` into the configuration folder and answers how
// many were written. The whole document is checked before the first write: a
// malformed one ("keine gültige Einstellungsdatei", "keine gültige
// Orlith-Virudodoz-Einstellungsdatei") changes nothing. A write failure ends the
// import; the files written before it stay, with their backups.
Result<int64_t> importSettingsDocument(std::string_view document);

// ExportSettings: the save dialog, then the document; "" when the user cancelled.
Result<std::string> exportSettings(ShellHost* shell, std::string_view version);
// ImportSettings: the open dialog, then the import; -1 when the user cancelled.
Result<int64_t> importSettings(ShellHost* shell);

}  // namespace oc
