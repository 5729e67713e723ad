// The program's one window: the web view showing the embedded page, native file
// drop in place of the view's own, and the question before closing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QMainWindow>

class QWebEngineProfile;
class QWebEngineView;

namespace oc {

class RequestGuard;
class WebPage;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Asked on every close request; true keeps the window open.
  using BeforeClose = std::function<bool()>;
  // A drop of local files: the point in window pixels and the paths.
  using FilesDropped = std::function<void(int x, int y, const std::vector<std::string>& paths)>;

  MainWindow();
  ~MainWindow() override;

  WebPage& page() { return *page_; }
  // The profile of the window's page and the guard on its requests.
  static QWebEngineProfile* profile();
  static RequestGuard& requestGuard();
  void loadPage();

  void onBeforeClose(BeforeClose handler) { beforeClose_ = std::move(handler); }
  void onFilesDropped(FilesDropped handler) { filesDropped_ = std::move(handler); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Drags from other programs that reach the view's own widgets are handled as
  // the window's.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchViewWidget(QObject* widget);
  bool handleDragEvent(QWidget* target, QEvent* event);

  QWebEngineView* view_;
  WebPage* page_;
  BeforeClose beforeClose_;
  FilesDropped filesDropped_;
  bool externalDrag_ = false;  // a drag from outside the program is over the window
};

}  // namespace oc
