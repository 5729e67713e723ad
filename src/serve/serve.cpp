#include "serve/serve.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>

#include "app/headless_shell.h"
#include "platform/update.h"
#include "serve/server.h"

namespace oc {
namespace {

// How long the end of the program waits for calls still running (a copy, an
// editor that is waited for) before it leaves without them.
constexpr std::chrono::seconds kShutdownGrace{5};

int gSignalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int) {
  int saved = errno;
  char byte = 1;
  (void)!::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

// SIGTERM and SIGINT end the event loop through a pipe, so the program shuts
// down the same way as after QuitApp. Afterwards the old handlers return, and a
// second signal during the shutdown ends the process at once.
class QuitOnSignals {
 public:
  QuitOnSignals() {
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the default handling still ends us
    notifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [] {
      char buf[16];
      while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
      }
      QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &oldTerm_);
    ::sigaction(SIGINT, &sa, &oldInt_);
    installed_ = true;
  }

  ~QuitOnSignals() {
    if (!installed_) return;
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGINT, &oldInt_, nullptr);
    delete notifier_;
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
  }

 private:
  QSocketNotifier* notifier_ = nullptr;
  struct sigaction oldTerm_ {};
  struct sigaction oldInt_ {};
  bool installed_ = false;
};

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
