#include "desktop/smoke_check.h"

#include <cstdio>
#include <cstring>
#include <set>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <QTimer>

#include "api/bindings.h"
#include "desktop/main_window.h"
#include "desktop/page_scheme.h"
#include "desktop/request_guard.h"
#include "desktop/web_page.h"

#include <QWebEnginePage>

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
  std::printf("smoke test: version %s shown, %dx%d screenshot in %s\n", kVersion, shot.width(), shot.height(),
              shotPath_.toLocal8Bit().constData());
  checkGuard();
}

// Outside addresses (documentation ranges, never reached even if let through).
constexpr char kClicked[] = "https://example.org/clicked";
constexpr char kProbe[] = "http://198.51.100.7/probe";
constexpr int kClickDelayMs = 2000;  // after the script's navigation was refused
constexpr int kGuardSettleMs = 2000;

void SmokeCheck::checkGuard() {
  window_.page().onExternalLink([this](const std::string& url) { links_.push_back(url); });
  // A navigation the page's script starts on its own is refused and opens nothing;
  // then a link in the top left corner, for a real click.
  window_.page().runJavaScript(QStringLiteral("(() => { location.href = 'https://example.net/away';"
                                              " const a = document.createElement('a'); a.href = '%1'; a.textContent = 'link';"
                                              " a.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:60px;"
                                              "z-index:2147483647;display:block;background:#fff';"
                                              " document.body.append(a); })()")
                                   .arg(QLatin1String(kClicked)));
  QTimer::singleShot(kClickDelayMs, this, [this] {
    QWidget* view = window_.centralWidget();
    QWidget* target = view && view->focusProxy() ? view->focusProxy() : view;
    if (!target) return;
    const QPointF at(30, 30);
    const QPointF global = target->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
  });
  // A page of the same profile without the page's own rules: only the guard stands in the way.
  auto* probe = new QWebEnginePage(MainWindow::profile(), this);
  connect(probe, &QWebEnginePage::loadFinished, this, [this](bool ok) { probeLoaded_ = probeLoaded_ || ok; });
  probe->load(QUrl(QString::fromLatin1(kProbe)));
  QTimer::singleShot(kClickDelayMs + kGuardSettleMs, this, &SmokeCheck::judgeGuard);
}

void SmokeCheck::judgeGuard() {
  const QString at = window_.page().url().toString();
  if (!at.startsWith(QString::fromLatin1(pageScheme()) + QLatin1Char(':')))
    return finish(QStringLiteral("the view left the page for %1").arg(at));
  if (links_.size() != 1 || links_.front() != kClicked)
    return finish(QStringLiteral("the browser got %1 link(s), not just the clicked one").arg(links_.size()));
  if (probeLoaded_) return finish(QStringLiteral("the outside address %1 loaded").arg(QLatin1String(kProbe)));
  if (!MainWindow::requestGuard().refused().contains(QLatin1String(kProbe)))
    return finish(QStringLiteral("the request for %1 was not refused").arg(QLatin1String(kProbe)));
  std::printf("smoke test: refused %s; link handed to the browser: %s\n", kProbe, links_.front().c_str());
  const QStringList& problems = window_.page().consoleProblems();
  if (!problems.isEmpty())
    return finish(QStringLiteral("%1 console message(s), first: %2").arg(problems.size()).arg(problems.first()));
  std::printf("smoke test passed\n");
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
