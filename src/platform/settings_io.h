// Carrying the settings to another machine: one JSON document with the content of the
// nine settings files of the configuration folder. Passwords are never part of it
// (they stay in the credential store). An import writes only those nine names, each
// checked first and written through the atomic settings writer, keeping backups of
// the files it replaces; imported host keys are merged, never trusted silently.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bridge/codec.h"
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

// What an import did.
struct SettingsImport {
  int64_t Files = 0;                    // files written; -1 when the user cancelled
  std::vector<std::string> HostsAdded;  // hosts whose key came with the import
  std::vector<std::string> HostsKept;   // hosts whose key the import would have changed

  static constexpr const char* tsName = "SettingsImport";
  static constexpr auto fields = std::make_tuple(field("files", &SettingsImport::Files),
                                                 field("hostsAdded", &SettingsImport::HostsAdded),
                                                 field("hostsKept", &SettingsImport::HostsKept));
};

// The document's size cap: settings are a few kilobytes.
inline constexpr size_t kMaxSettingsDocument = 4u << 20;

// Writes the listed files of `document` into the configuration folder. The whole
// document is checked before the first write: its frame ("keine gültige
// Einstellungsdatei", "keine gültige Orlith-Virudodoz-Einstellungsdatei") and the
// shape of every listed file ("keine gültige Einstellungsdatei: <name>: <why>"); a
// document that fails changes nothing. known_hosts is merged into the program's
// own (remote/hostkeys.h), never replaced: a host keeps the key it has. Each
// replaced file is kept as "<name>.bak-import", the two imports before as
// ".bak-import.2" and ".bak-import.3". A write failure ends the import; the files
// written before it stay, with their backups.
Result<SettingsImport> importSettingsDocument(std::string_view document);

// ExportSettings: the save dialog, then the document; "" when the user cancelled.
Result<std::string> exportSettings(ShellHost* shell, std::string_view version);
// ImportSettings: the open dialog, then the import of the chosen file (a regular
// file of at most kMaxSettingsDocument bytes); files -1 when the user cancelled.
Result<SettingsImport> importSettings(ShellHost* shell);

}  // namespace oc
