#include "api/bindings.h"

#include "app/headless_shell.h"
#include "app/mdopen.h"
#include "core/settings.h"

namespace oc {
namespace {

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
  // The sync plans are stored by the sync bindings, which check the list first.

  r.add("ListGlobalFavs", [] { return listGlobalFavs(); });
  r.add("AddGlobalFav", [](std::string path) { return addGlobalFav(path); }, {"path"});
  r.add("RemoveGlobalFav", [](std::string path) { return removeGlobalFav(path); }, {"path"});
  r.add("GetViewModes", [] { return getViewModes(); });
  r.add("SetFolderView", [](std::string key, bool tiles) { return setFolderView(key, tiles); }, {"key", "tiles"});

  r.add("TakePendingOpenFiles", [&app] { return takePendingOpenFiles(app); });

  // Stops the one job of that id, as told by "job:start"; a job that has ended
  // meanwhile (or never was) is no error.
  r.add("StopJob", [&app](int64_t id) { app.jobs().stop(id); }, {"id"});

  r.add("OpenURL", [&app](std::string url) {
    // Only web and mail links: anything else (file:, custom schemes) could start programs.
    if (!isOpenableUrl(url)) return;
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

  // The four choosers: native dialogs in the window, the page's own chooser elsewhere.
  auto pick = [&app](PickRequest request) -> Result<std::string> {
    ShellHost* shell = app.shell();
    if (!shell) return fail("kein Dialog verfügbar");
    return shell->pick(request);
  };
  using Kind = PickRequest::Kind;
  r.add("PickLocalFile", [pick](std::string title) {
    return pick({Kind::OpenFile, title.empty() ? "Datei auswählen" : title, "", {}});
  }, {"title"});
  r.add("SaveLocalFile", [pick](std::string title, std::string name) {
    return pick({Kind::SaveFile, title.empty() ? "Speichern unter" : title, name, {}});
  }, {"title", "name"});
  r.add("PickLocalDir", [pick] { return pick({Kind::Folder, "Ordner auswählen", "", {}}); });
  r.add("PickWinSCPIni", [pick] {
    return pick({Kind::OpenFile, "WinSCP.ini auswählen", "",
                 {{"WinSCP INI (*.ini)", "*.ini"}, {"Alle Dateien", "*.*"}}});
  });
  // The page's answer to a "dialog:pick" event in the modes without a window.
  r.add("AnswerPick", [&app](int64_t id, std::string path) {
    auto* headless = dynamic_cast<HeadlessShell*>(app.shell());
    return headless && headless->answerPick(id, path);
  }, {"id", "path"});
}

}  // namespace oc
