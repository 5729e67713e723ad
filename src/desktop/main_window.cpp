#include "desktop/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "api/bindings.h"
#include "core/config.h"
#include "core/paths.h"
#include "desktop/native_names.h"
#include "desktop/page_scheme.h"
#include "desktop/request_guard.h"
#include "desktop/web_page.h"

namespace oc {
namespace {

// The page's own background, so that nothing flashes white while it loads.
const QColor kBackground(27, 38, 54);

// The dropped paths byte for byte, from the list as the source sent it (see
// native_names.h); through Qt's URLs only when there is no such list.
std::vector<std::string> localFiles(const QMimeData* mime) {
  std::vector<std::string> paths;
  if (!mime || !mime->hasUrls()) return paths;
  QByteArray list = mime->data(QStringLiteral("text/uri-list"));
  if (!list.isEmpty()) return localPathsFromUriList(std::string_view(list.constData(), size_t(list.size())));
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) paths.push_back(pathFromQt(url.toLocalFile()));
  return paths;
}

// A named profile keeps the page's local storage (theme, column widths, the last
// sync form) across starts; the default one forgets it when the program ends.
// It lives as long as the application, past every page that uses it.
QWebEngineProfile* persistentProfile() {
  static QWebEngineProfile* profile = nullptr;
  if (profile) return profile;
  profile = new QWebEngineProfile(QStringLiteral("OrlithCommander"), QCoreApplication::instance());
  QString base = QString::fromStdString(joinPath(dataDir(), "webview"));
  profile->setPersistentStoragePath(base + QStringLiteral("/storage"));
  profile->setCachePath(base + QStringLiteral("/cache"));
  profile->setUrlRequestInterceptor(new RequestGuard(profile));
  return profile;
}

}  // namespace

RequestGuard& MainWindow::requestGuard() {
  return *static_cast<RequestGuard*>(persistentProfile()->findChild<RequestGuard*>());
}

QWebEngineProfile* MainWindow::profile() { return persistentProfile(); }

MainWindow::MainWindow() {
  setWindowTitle(QStringLiteral("Orlith Virudodoz %1").arg(QLatin1String(kVersion)));
  resize(1340, 820);
  setMinimumSize(900, 560);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kBackground);
  setPalette(palette);
  setAutoFillBackground(true);

  QWebEngineProfile* profile = persistentProfile();
  if (!profile->urlSchemeHandler(pageScheme()))
    profile->installUrlSchemeHandler(pageScheme(), new PageSchemeHandler(profile));

  view_ = new QWebEngineView(this);
  page_ = new WebPage(profile, view_);
  page_->setBackgroundColor(kBackground);
  view_->setPage(page_);
  view_->setPalette(palette);
  view_->setAutoFillBackground(true);
  // Drops belong to the window, which hands them to the backend; the view would
  // otherwise open a dropped file in place of the page.
  view_->setAcceptDrops(false);
  setAcceptDrops(true);
  watchViewWidget(view_);
  setCentralWidget(view_);
}

MainWindow::~MainWindow() = default;

void MainWindow::loadPage() { page_->load(pageStartUrl()); }

void MainWindow::closeEvent(QCloseEvent* event) {
  if (beforeClose_ && beforeClose_()) event->ignore();
  else event->accept();
}

void MainWindow::watchViewWidget(QObject* object) {
  // The view creates its rendering widgets on demand; ChildAdded catches those.
  object->installEventFilter(this);
  for (QObject* child : object->children())
    if (child->isWidgetType()) watchViewWidget(child);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::TouchEnd:
      // A link followed right after this came from the user, not from a script.
      page_->noteUserInput();
      break;
    default:
      break;
  }
  if (event->type() == QEvent::ChildAdded) {
    QObject* child = static_cast<QChildEvent*>(event)->child();
    if (child->isWidgetType()) watchViewWidget(child);
  } else if (watched->isWidgetType() && handleDragEvent(static_cast<QWidget*>(watched), event)) {
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!handleDragEvent(this, event)) event->ignore();
}
void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (!handleDragEvent(this, event)) event->ignore();
}
void MainWindow::dropEvent(QDropEvent* event) {
  if (!handleDragEvent(this, event)) event->ignore();
}

bool MainWindow::handleDragEvent(QWidget* target, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // A drag that started in the page (a row dragged to the other pane) stays
      // the page's; only drags from outside the program are ours.
      if (drag->source()) return false;
      externalDrag_ = true;
      if (localFiles(drag->mimeData()).empty()) drag->ignore();
      else drag->acceptProposedAction();
      return true;
    }
    case QEvent::DragLeave: {
      bool ours = externalDrag_;
      externalDrag_ = false;
      return ours;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (drop->source()) return false;
      externalDrag_ = false;
      auto paths = localFiles(drop->mimeData());
      if (paths.empty()) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      QPoint at = target->mapTo(this, drop->position().toPoint());
      if (filesDropped_) filesDropped_(at.x(), at.y(), paths);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace oc
