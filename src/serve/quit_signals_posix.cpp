/*
 * Turns SIGTERM and SIGINT into a quit of the Qt event loop: the handler only writes a byte to a
 * pipe, and a notifier on the pipe's read end drains it and quits on the loop's thread.
 */
#include "serve/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>

namespace oc {
namespace {

int gSignalPipe[2] = {-1, -1};

// Keeps errno, which write may change, for the interrupted code; the descriptor is non-blocking,
// so a full pipe drops the byte instead of blocking in the handler.
extern "C" void onQuitSignal(int) {
  int saved = errno;
  char byte = 1;
  (void)!::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

struct QuitOnSignals::State {
  State() {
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

  ~State() {
    // The old handlers return before the pipe closes, so no later signal writes to a closed
    // descriptor.
    if (!installed_) return;
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGINT, &oldInt_, nullptr);
    delete notifier_;
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
  }

  QSocketNotifier* notifier_ = nullptr;
  struct sigaction oldTerm_ {};
  struct sigaction oldInt_ {};
  bool installed_ = false;
};

QuitOnSignals::QuitOnSignals() : state_(std::make_unique<State>()) {}

QuitOnSignals::~QuitOnSignals() = default;

}  // namespace oc
