#include "platform/settings_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/json.h"
#include "core/settings.h"
#include "platform/settings_check.h"
#include "remote/hostkeys.h"

namespace oc {

namespace {

constexpr const char* kFilterLabel = "Orlith Virudodoz Settings (*.json)";
constexpr const char* kNotADocument = "keine gültige Einstellungsdatei";
constexpr const char* kNotOurs = "keine gültige Orlith-Virudodoz-Einstellungsdatei";

bool isSettingsFile(std::string_view name) {
  return std::ranges::any_of(kSettingsFiles, [&](const char* f) { return name == f; });
}

std::unexpected<Error> notValid(const std::string& file, const std::string& why) {
  return fail(std::string(kNotADocument) + ": " + file + ": " + why, ErrCode::BadArgument);
}

// The backups of the last three imports: ".bak-import" holds the state just before
// this one, ".bak-import.2" and ".bak-import.3" the states before the two earlier
// ones. A failure to keep a backup does not stop the import.
void keepBackup(const std::string& path, const std::string& current) {
  const std::string bak = path + ".bak-import";
  (void)std::rename((bak + ".2").c_str(), (bak + ".3").c_str());
  (void)std::rename(bak.c_str(), (bak + ".2").c_str());
  (void)writeFileAtomic(bak, current, 0600);
}

}  // namespace

Result<std::string> exportSettingsDocument(std::string_view version) {
  std::map<std::string, std::string> files;  // sorted by name
  for (const char* name : kSettingsFiles)
    if (auto text = readFile(configFile(name))) files.emplace(name, std::move(*text));
  if (files.empty()) return fail("keine Einstellungen zum Exportieren gefunden", ErrCode::NotFound);
  Json doc;
  doc["app"] = kSettingsApp;
  doc["schema"] = 1;
  doc["version"] = std::string(version);
  Json& out = doc["files"] = Json::object();
  for (auto& [name, text] : files) out[name] = std::move(text);
  return dumpJson(doc, 2);
}

Result<SettingsImport> importSettingsDocument(std::string_view document) {
  auto doc = parseJson(document);
  if (!doc || !doc->is_object()) return fail(kNotADocument, ErrCode::BadArgument);
  auto app = doc->find("app");
  auto files = doc->find("files");
  if ((app != doc->end() && !app->is_string()) || (files != doc->end() && !files->is_null() && !files->is_object()))
    return fail(kNotADocument, ErrCode::BadArgument);
  if (app == doc->end() || app->get<std::string>() != kSettingsApp || files == doc->end() || files->is_null() ||
      files->empty())
    return fail(kNotOurs, ErrCode::BadArgument);
  // Every listed entry must be text before anything is written; unlisted entries
  // (a newer version's files, hostile names) are never looked at.
  std::map<std::string, std::string> wanted;
  for (auto it = files->begin(); it != files->end(); ++it) {
    if (!isSettingsFile(it.key())) continue;
    if (!it.value().is_string()) return notValid(it.key(), "Text erwartet");
    wanted.emplace(it.key(), it.value().get<std::string>());
  }

  // From here on nothing else of the program rewrites a settings file until the
  // import is done, so the checks below still hold when the files are written.
  SettingsLock lock;
  // A theme may name a custom theme of the same document, or one the user has.
  auto importedThemes = wanted.find("custom-themes.json");
  std::set<std::string> themes =
      customThemeNames(importedThemes != wanted.end() ? importedThemes->second : readTextSetting(kCustomThemesSetting));
  for (const auto& [name, text] : wanted)
    if (Status ok = checkSettingsFile(name, text, themes); !ok) return notValid(name, ok.error().message);

  SettingsImport result;
  if (auto hosts = wanted.find("known_hosts"); hosts != wanted.end()) {
    auto own = readFile(configFile("known_hosts"));
    if (!own && own.error().sysErrno != ENOENT) return wrap("known_hosts", own.error());
    std::string current = own ? *own : std::string();
    auto merged = mergeKnownHosts(current, hosts->second, userKnownHostLines());
    if (!merged) return wrap("known_hosts", merged.error());  // our own file is damaged: the import waits
    result.HostsAdded = std::move(merged->added);
    result.HostsKept = std::move(merged->kept);
    if (merged->text == current) wanted.erase(hosts);  // nothing new: the file stays as it is
    else hosts->second = std::move(merged->text);
  }

  for (const auto& [name, text] : wanted) {
    std::string path = configFile(name);
    if (auto current = readFile(path)) keepBackup(path, *current);
    Status w = writeFileAtomic(path, text, 0600);
    if (!w) return std::unexpected(w.error());
    ++result.Files;
  }
  return result;
}

Result<std::string> exportSettings(ShellHost* shell, std::string_view version) {
  OC_ASSIGN_OR_RETURN(std::string document, exportSettingsDocument(version));
  if (!shell) return fail("kein Dialog verfügbar");
  PickRequest rq{PickRequest::Kind::SaveFile, "Einstellungen exportieren",
                 "Orlith-Virudodoz-Settings-" + std::string(version) + ".json", {{kFilterLabel, "*.json"}}};
  OC_ASSIGN_OR_RETURN(std::string path, shell->pick(rq));
  if (path.empty()) return std::string();
  OC_TRY(writeFileAtomic(path, document, 0600));
  return path;
}

Result<SettingsImport> importSettings(ShellHost* shell) {
  if (!shell) return fail("kein Dialog verfügbar");
  PickRequest rq{PickRequest::Kind::OpenFile, "Einstellungen importieren", "",
                 {{kFilterLabel, "*.json"}, {"Alle Dateien", "*.*"}}};
  auto path = shell->pick(rq);
  if (!path) return std::unexpected(path.error());  // the page gets the error; -1 is implied
  if (path->empty()) return SettingsImport{.Files = -1};
  OC_ASSIGN_OR_RETURN(std::string text, readRegularFile(*path, kMaxSettingsDocument));
  return importSettingsDocument(text);
}

}  // namespace oc
