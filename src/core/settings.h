// The small settings files whose content the page owns, and the global favourites
// and view modes kept beside them in the configuration folder.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/error.h"

namespace oc {

// A setting stored as the whole text of one file.
struct TextSetting {
  const char* file;      // name in the configuration folder
  const char* fallback;  // returned when the file is missing or unreadable
  bool emptyIsDefault;   // an empty text is stored as `fallback`
};

inline constexpr TextSetting kThemeSetting{"theme.txt", "", false};
inline constexpr TextSetting kLangSetting{"lang.txt", "", false};
inline constexpr TextSetting kCustomThemesSetting{"custom-themes.json", "{}", true};
inline constexpr TextSetting kUiScaleSetting{"uiscale.json", "", false};
inline constexpr TextSetting kEulaSetting{"eula.txt", "", false};
inline constexpr TextSetting kTabsSetting{"tabs.json", "", false};
inline constexpr TextSetting kSyncPlansSetting{"sync-plans.json", "[]", true};

// The file's bytes unchanged, or the fallback.
std::string readTextSetting(const TextSetting& setting);
// Replaces the file with exactly `text` (0600).
Status writeTextSetting(const TextSetting& setting, const std::string& text);

// Global favourites ("favorites.json"); these never fail.
std::vector<std::string> listGlobalFavs();
std::vector<std::string> addGlobalFav(const std::string& path);
std::vector<std::string> removeGlobalFav(const std::string& path);

// View modes ("viewmodes.json"): folder key -> "tiles".
std::map<std::string, std::string> getViewModes();
Status setFolderView(const std::string& key, bool tiles);

// Only web and mail links may be handed to the system browser.
bool isOpenableUrl(const std::string& url);

}  // namespace oc
