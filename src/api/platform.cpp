// Updates, settings transfer and what the operating system offers: the methods the page calls.
#include "api/bindings.h"
#include "platform/defender.h"
#include "platform/settings_io.h"
#include "platform/update.h"

namespace oc {

namespace {

struct UpdatePhase {
  std::string Phase;
  std::string Message;

  static constexpr const char* tsName = "UpdatePhase";
  static constexpr auto fields =
      std::make_tuple(field("phase", &UpdatePhase::Phase), field("message", &UpdatePhase::Message));
};

}  // namespace

void registerPlatformBindings(Registry& r, App& app) {
  r.add("CheckForUpdate", [] { return checkForUpdate(kVersion); });
  r.add("LatestVersion", [] { return latestVersion(); });
  r.add("InstallUpdate", [&app] {
    // Returns at once; the page follows the phases.
    app.startTask([&app](std::stop_token) {
      installUpdate(kVersion, [&app](const std::string& phase, const std::string& message) {
        app.emit("update:install", UpdatePhase{phase, message});
      });
    });
  });
  r.add("ExportSettings", [&app] { return exportSettings(app.shell(), kVersion); });
  r.add("ImportSettings", [&app] { return importSettings(app.shell()); });
  r.add("DefenderCheck", [](std::vector<std::string> paths) { return defenderCheck(paths); }, {"paths"});
  r.add("DefenderAddExclusions", [](std::vector<std::string> paths) { return defenderAddExclusions(paths); },
        {"paths"});
}

}  // namespace oc
