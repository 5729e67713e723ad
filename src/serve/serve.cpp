#include "serve/serve.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "app/headless_shell.h"
#include "platform/update.h"
#include "serve/quit_signals.h"
#include "serve/server.h"

namespace oc {
namespace {

// How long the end of the program waits for calls still running (a copy, an
// editor that is waited for) before it leaves without them.
constexpr std::chrono::seconds kShutdownGrace{5};
}  // namespace

int runServe(int argc, char** argv, App& app, const Registry& registry, EventHub& events, std::optional<int> port) {
  int qtArgc = argc;
  QCoreApplication qapp(qtArgc, argv);

  auto token = newAccessToken();
  if (!token) {
    std::fprintf(stderr, "%s\n", token.error().message.c_str());
    return 1;
  }

  auto dispatcher = std::make_unique<Dispatcher>(registry);
  // QuitApp arrives on a worker thread; the loop is ended on its own thread.
  HeadlessShell shell([] {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
  });
  shell.setEvents(&events);
  {
    QuitOnSignals quitOnSignals;
    LoopbackServer server(*token, *dispatcher, events);
    if (auto err = server.listen(port.value_or(0))) {
      std::fprintf(stderr, "Port %d kann nicht geöffnet werden: %s\n", port.value_or(0), err->c_str());
      return 1;
    }
    std::printf("Serving on http://127.0.0.1:%d/?token=%s\n", server.port(), token->c_str());
    std::fflush(stdout);

    app.setShell(&shell);
    cleanupOldUpdateLeftovers();
    qapp.exec();
    app.setShell(nullptr);
  }

  // Every socket is gone, so answers from here on are dropped. Nobody will answer
  // a chooser any more; other calls get a moment, then end with the process.
  shell.cancelPicks();
  if (!dispatcher->waitIdle(kShutdownGrace)) {
    std::fprintf(stderr, "Beendet, obwohl noch Aufrufe liefen.\n");
    std::fflush(stderr);
    std::_Exit(0);
  }
  dispatcher.reset();
  return 0;
}

}  // namespace oc
