#include "desktop/desktop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QApplication>
#include <QFileOpenEvent>

#include "app/mdopen.h"
#include "core/settings.h"
#include "core/system.h"
#include "desktop/bridge_channel.h"
#include "desktop/close_question.h"
#include "desktop/main_window.h"
#include "desktop/native_names.h"
#include "desktop/page_scheme.h"
#include "desktop/qt_shell.h"
#include "desktop/single_instance.h"
#include "desktop/smoke_check.h"
#include "desktop/web_page.h"
#include "desktop/window_geometry.h"
#include "platform/update.h"

namespace oc {
namespace {

const QString kInstanceId = QStringLiteral("io.orlith.commander");

// The application object, which is where the platform's requests to open a file
// arrive while the program runs.
class DesktopApplication : public QApplication {
 public:
  DesktopApplication(int& argc, char** argv, App& app) : QApplication(argc, argv), app_(app) {}

 protected:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::FileOpen) return QApplication::event(event);
    queueOpenFile(app_, pathFromQt(static_cast<QFileOpenEvent*>(event)->file()));
    return true;
  }

 private:
  App& app_;
};

// Every close request stores the geometry; only a running sync run makes us ask.
bool keepOpenOnClose(MainWindow& window, ShellHost& shell, App& app) {
  persistWindow(window);
  if (!app.jobs().running(JobKind::Sync)) return false;
  CloseQuestion q = closeQuestionFor(readTextSetting(kLangSetting));
  auto answer = shell.askQuestion(q.title, q.message, q.buttons(), q.keepLabel);
  if (!answer || *answer != q.quitLabel) return true;
  app.jobs().stopKind(JobKind::Sync);
  return false;
}

std::string workingFolder() {
  std::vector<char> buf(4096);
  return ::getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string();
}

// Calls of the page that have not answered get a moment to finish; after that
// they end with the process, as a copy job does when the window closes.
void endWithPendingCalls(BridgeChannel& bridge, int rc) {
  if (bridge.waitIdle(std::chrono::seconds(1))) return;
  std::fflush(nullptr);
  std::_Exit(rc);
}

}  // namespace

int runDesktop(int argc, char** argv, App& app, const Registry& registry, EventHub& events) {
  const std::optional<QString> smokeShot = smokeTargetFromArgs(argc, argv);
  // Taken before QApplication removes its own options from argv.
  const std::vector<std::string> args(argv + 1, argv + argc);

  // Chromium refuses to run its sandbox as root.
  if (runningAsAdmin() && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  registerPageScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int qtArgc = argc;
  DesktopApplication qapp(qtArgc, argv, app);

  // A check run is not a user's launch: it neither hands over nor takes the lock.
  SingleInstance instance(kInstanceId);
  if (!smokeShot) {
    std::string error;
    switch (instance.claim(args, workingFolder(), error)) {
      case SingleInstance::Role::HandedOver:
        return 0;
      case SingleInstance::Role::Failed:
        std::fprintf(stderr, "Error: %s\n", error.c_str());
        return 1;
      case SingleInstance::Role::Running:
        break;
    }
  }

  MainWindow window;
  QtShell shell(window);
  BridgeChannel bridge(registry, events, window.page());
  window.onBeforeClose([&] { return keepOpenOnClose(window, shell, app); });
  window.page().onExternalLink([&shell](const std::string& url) { shell.openUrl(url); });

  // Start-up: from here on the backend reaches the window.
  app.setShell(&shell);
  cleanupOldUpdateLeftovers();
  restoreWindow(window);
  window.onFilesDropped([&app](int x, int y, const std::vector<std::string>& paths) {
    app.emit("files:dropped", int64_t{x}, int64_t{y}, paths);
  });
  instance.onSecondLaunch([&app](const std::vector<std::string>& launchArgs, const std::string& workDir) {
    openFromArgs(app, launchArgs, workDir);
    bringToFront(app);
  });
  if (smokeShot) new SmokeCheck(window, *smokeShot);  // owned by the window

  window.loadPage();
  window.show();
  int rc = qapp.exec();

  // Shutdown: nothing reaches the window or the page any more.
  app.setShell(nullptr);
  shell.close();
  bridge.shutdown();
  endWithPendingCalls(bridge, rc);
  return rc;
}

}  // namespace oc
