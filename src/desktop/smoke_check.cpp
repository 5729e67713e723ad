#include "desktop/smoke_check.h"

#include <cstdio>
#include <cstring>
#include <set>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include "app/bindings.h"
#include "desktop/main_window.h"
#include "desktop/web_page.h"

namespace oc {
namespace {

constexpr int kPollMs = 250;
constexpr int kTimeoutMs = 30000;
// Time for the page to paint what it just put into the document.
constexpr int kSettleMs = 800;
// A blank or single-colour window has a handful of colours at most; text alone
// brings dozens through its anti-aliasing.
constexpr size_t kMinColours = 16;

size_t distinctColours(const QImage& image, size_t enough) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      seen.insert(image.pixel(x, y));
      if (seen.size() >= enough) return seen.size();
    }
  return seen.size();
}

}  // namespace

std::optional<QString> smokeTargetFromArgs(int argc, char** argv) {
  constexpr const char* kFlag = "--smoke-test=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0) return QString::fromLocal8Bit(argv[i] + std::strlen(kFlag));
  return std::nullopt;
}

SmokeCheck::SmokeCheck(MainWindow& window, QString shotPath)
    : QObject(&window), window_(window), shotPath_(std::move(shotPath)) {
  auto* poller = new QTimer(this);
  connect(poller, &QTimer::timeout, this, &SmokeCheck::poll);
  poller->start(kPollMs);
  QTimer::singleShot(kTimeoutMs, this, [this] {
    finish(QStringLiteral("the page did not show version %1 within %2 s").arg(kVersion).arg(kTimeoutMs / 1000));
  });
}

void SmokeCheck::poll() {
  if (done_) return;
  // The version text only appears after a GetVersion call went through the bridge.
  window_.page().runJavaScript(QStringLiteral("document.getElementById('version')?.textContent ?? ''"),
                               [this](const QVariant& text) {
                                 if (done_ || !text.toString().contains(QLatin1String(kVersion))) return;
                                 done_ = true;
                                 QTimer::singleShot(kSettleMs, this, &SmokeCheck::takeShot);
                               });
}

void SmokeCheck::takeShot() {
  QImage shot = window_.grab().toImage();
  if (!shot.save(shotPath_, "PNG")) return finish(QStringLiteral("cannot write %1").arg(shotPath_));
  size_t colours = distinctColours(shot, kMinColours);
  if (colours < kMinColours) return finish(QStringLiteral("the window looks blank (%1 colours)").arg(colours));
  const QStringList& problems = window_.page().consoleProblems();
  if (!problems.isEmpty())
    return finish(QStringLiteral("%1 console message(s), first: %2").arg(problems.size()).arg(problems.first()));
  std::printf("smoke test passed: version %s shown, %dx%d screenshot in %s\n", kVersion, shot.width(), shot.height(),
              shotPath_.toLocal8Bit().constData());
  finish({});
}

void SmokeCheck::finish(const QString& failure) {
  if (finished_) return;
  finished_ = true;
  done_ = true;
  if (!failure.isEmpty()) std::printf("smoke test FAILED: %s\n", failure.toLocal8Bit().constData());
  std::fflush(stdout);
  // Through the ordinary close, so the before-close handler runs as for a user.
  window_.close();
  QCoreApplication::exit(failure.isEmpty() ? 0 : 1);
}

}  // namespace oc
