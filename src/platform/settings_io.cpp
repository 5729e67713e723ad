#include "platform/settings_io.h"

#include <algorithm>
#include <map>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/json.h"

namespace oc {

namespace {

constexpr const char* kFilterLabel = "Orlith Virudodoz Settings (*.json)";
constexpr const char* kNotADocument = "keine gültige Einstellungsdatei";
constexpr const char* kNotOurs = "keine gültige Orlith-Virudodoz-Einstellungsdatei";

bool isSettingsFile(std::string_view name) {
  return std::ranges::any_of(kSettingsFiles, [&](const char* f) { return name == f; });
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

Result<int64_t> importSettingsDocument(std::string_view document) {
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
  std::vector<std::pair<std::string, std::string>> wanted;
  for (auto it = files->begin(); it != files->end(); ++it) {
    if (!isSettingsFile(it.key())) continue;
    if (!it.value().is_string()) return fail(kNotADocument, ErrCode::BadArgument);
    wanted.emplace_back(it.key(), it.value().get<std::string>());
  }

  SettingsLock lock;
  int64_t written = 0;
  for (const auto& [name, text] : wanted) {
    std::string path = configFile(name);
    if (auto current = readFile(path)) (void)writeFileAtomic(path + ".bak-import", *current, 0600);
    Status w = writeFileAtomic(path, text, 0600);
    if (!w) return std::unexpected(w.error());
    ++written;
  }
  return written;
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

Result<int64_t> importSettings(ShellHost* shell) {
  if (!shell) return fail("kein Dialog verfügbar");
  PickRequest rq{PickRequest::Kind::OpenFile, "Einstellungen importieren", "",
                 {{kFilterLabel, "*.json"}, {"Alle Dateien", "*.*"}}};
  auto path = shell->pick(rq);
  if (!path) return std::unexpected(path.error());  // the page gets the error; -1 is implied
  if (path->empty()) return int64_t{-1};
  auto text = readFile(*path);
  if (!text) return std::unexpected(text.error());
  return importSettingsDocument(*text);
}

}  // namespace oc
