/*
 * Reads and writes small settings files in the config folder: text settings, a list of favourite
 * paths and a map of folder view modes. Each update reads the file, changes it and writes it under
 * SettingsLock; view modes also take an in-process mutex. Every write replaces the whole file
 * through writeFileAtomic.
 */
#include "core/settings.h"

#include <algorithm>
#include <mutex>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/json.h"

namespace oc {
namespace {

std::mutex viewModesMu;

// Written with an indent of two spaces. A failed write is dropped, and the caller still gets the
// new list.
void saveGlobalFavs(const std::vector<std::string>& favs) {
  Json arr = Json::array();
  for (const auto& f : favs) arr.push_back(f);
  (void)writeFileAtomic(configFile("favorites.json"), dumpJson(arr, 2));
}

std::map<std::string, std::string> readViewModes() {
  std::map<std::string, std::string> modes;
  auto text = readFile(configFile("viewmodes.json"));
  if (!text) return modes;
  auto json = parseJson(*text);
  if (!json || !json->is_object()) return modes;
  for (auto it = json->begin(); it != json->end(); ++it) {
    // A single value that is not a string makes the whole file count as empty.
    if (!it.value().is_string()) return {};  // not an object of strings: nothing usable
    modes[it.key()] = it.value().get<std::string>();
  }
  return modes;
}

}  // namespace

std::string readTextSetting(const TextSetting& setting) {
  auto text = readFile(configFile(setting.file));
  return text ? *text : std::string(setting.fallback);
}

Status writeTextSetting(const TextSetting& setting, const std::string& text) {
  // With emptyIsDefault, empty text stores the fallback, so the next read returns the default
  // instead of an empty string.
  const std::string& data = (setting.emptyIsDefault && text.empty()) ? std::string(setting.fallback) : text;
  return writeFileAtomic(configFile(setting.file), data);
}

std::vector<std::string> listGlobalFavs() {
  std::vector<std::string> favs;
  auto text = readFile(configFile("favorites.json"));
  if (!text) return favs;
  auto json = parseJson(*text);
  if (!json || !json->is_array()) return favs;
  for (const auto& item : *json) {
    // An item that is not a string discards the whole list, the same as a missing or unreadable
    // file.
    if (!item.is_string()) return {};
    favs.push_back(item.get<std::string>());
  }
  return favs;
}

std::vector<std::string> addGlobalFav(const std::string& path) {
  SettingsLock lock;
  auto favs = listGlobalFavs();
  // A path that is already listed returns the list unchanged, and nothing is written.
  if (std::find(favs.begin(), favs.end(), path) != favs.end()) return favs;
  favs.push_back(path);
  saveGlobalFavs(favs);
  return favs;
}

std::vector<std::string> removeGlobalFav(const std::string& path) {
  SettingsLock lock;
  auto favs = listGlobalFavs();
  // Removes every copy of path; the file is rewritten even when nothing matched.
  std::erase(favs, path);
  saveGlobalFavs(favs);
  return favs;
}

std::map<std::string, std::string> getViewModes() {
  std::lock_guard lock(viewModesMu);
  return readViewModes();
}

Status setFolderView(const std::string& key, bool tiles) {
  // An empty key is ignored and counts as success.
  if (key.empty()) return {};
  std::lock_guard lock(viewModesMu);
  SettingsLock fileLock;  // another running program may be updating the file too
  auto modes = readViewModes();
  if (tiles) modes[key] = "tiles";
  else modes.erase(key);
  Json obj = Json::object();
  // The std::map is sorted, so the file is written with its keys in sorted order.
  for (const auto& [k, v] : modes) obj[k] = v;
  return writeFileAtomic(configFile("viewmodes.json"), dumpJson(obj, 2));
}

bool isOpenableUrl(const std::string& url) {
  std::string lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("mailto:", 0) == 0;
}

}  // namespace oc
