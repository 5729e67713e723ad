/*
 * Fills the registry with the methods the page calls for stored text settings, global favourites,
 * folder view modes, pending Markdown files, links, the clipboard, quitting and the version.
 * Settings are registered as getter and setter pairs through addTextSetting. The shell-dependent
 * methods look up the shell on each call, so they work whether or not the front end has set it
 * yet.
 */
#include "app/bindings.h"

#include "app/mdopen.h"
#include "app/settings.h"

namespace oc {
namespace {

// Registers one pair: the getter reads `setting`, and the setter writes the text it receives under
// the parameter name `param`. Both lambdas keep a reference to `setting`, so it must outlive the
// registry.
void addTextSetting(Registry& r, const std::string& getter, const std::string& setter, const TextSetting& setting,
                    const std::string& param) {
  r.add(getter, [&setting]() { return readTextSetting(setting); });
  r.add(setter, [&setting](std::string text) { return writeTextSetting(setting, text); }, {param});
}

}  // namespace

void registerAppBindings(Registry& r, App& app) {
  addTextSetting(r, "GetTheme", "SetTheme", kThemeSetting, "name");
  addTextSetting(r, "GetLang", "SetLang", kLangSetting, "lang");
  addTextSetting(r, "GetCustomThemes", "SetCustomThemes", kCustomThemesSetting, "json");
  addTextSetting(r, "GetUIScale", "SetUIScale", kUiScaleSetting, "json");
  addTextSetting(r, "GetEulaAccepted", "SetEulaAccepted", kEulaSetting, "version");
  addTextSetting(r, "GetTabs", "SaveTabs", kTabsSetting, "json");
  addTextSetting(r, "GetSyncPlans", "SetSyncPlans", kSyncPlansSetting, "json");

  r.add("ListGlobalFavs", [] { return listGlobalFavs(); });
  r.add("AddGlobalFav", [](std::string path) { return addGlobalFav(path); }, {"path"});
  r.add("RemoveGlobalFav", [](std::string path) { return removeGlobalFav(path); }, {"path"});
  r.add("GetViewModes", [] { return getViewModes(); });
  r.add("SetFolderView", [](std::string key, bool tiles) { return setFolderView(key, tiles); }, {"key", "tiles"});

  r.add("TakePendingOpenFiles", [&app] { return takePendingOpenFiles(app); });

  r.add("OpenURL", [&app](std::string url) {
    // Only web and mail links: anything else (file:, custom schemes) could start programs.
    if (!isOpenableUrl(url)) return;
    // With no shell set yet, the call does nothing and reports no error.
    if (ShellHost* shell = app.shell()) shell->openUrl(url);
  }, {"url"});
  r.add("CopyToClipboard", [&app](std::string text) -> Status {
    ShellHost* shell = app.shell();
    if (!shell) return fail("Zwischenablage nicht verfügbar");
    return shell->setClipboardText(text);
  }, {"text"});
  r.add("QuitApp", [&app] {
    if (ShellHost* shell = app.shell()) shell->quit();
  });
  r.add("GetVersion", [] { return std::string(kVersion); });
}

}  // namespace oc
