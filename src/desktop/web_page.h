// The web page of the window: it stays on the embedded page, because the bridge
// object is reachable from whatever document the view shows, and it keeps the
// page's warnings and errors from the console.
#pragma once

#include <QStringList>
#include <QWebEnginePage>

namespace oc {

class WebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  using QWebEnginePage::QWebEnginePage;

  // Console warnings and errors so far, "level: message (source:line)".
  const QStringList& consoleProblems() const { return problems_; }

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  QStringList problems_;
};

}  // namespace oc
