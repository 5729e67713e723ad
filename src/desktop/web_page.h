// The web page of the window: it stays on the embedded page, because the bridge
// object is reachable from whatever document the view shows, and it keeps the
// page's warnings and errors from the console. A web or mail link the user
// follows goes to the system's browser instead; new windows are never opened.
#pragma once

#include <functional>
#include <string>

#include <QElapsedTimer>
#include <QStringList>
#include <QWebEnginePage>

namespace oc {

class WebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  WebPage(QWebEngineProfile* profile, QObject* parent);

  // Where followed web and mail links go (the system's browser); set by the
  // front end, replaced by the self-check.
  using ExternalLink = std::function<void(const std::string& url)>;
  void onExternalLink(ExternalLink handler) { externalLink_ = std::move(handler); }
  // The user just clicked or typed in the view: a link followed within a moment
  // is theirs. A navigation a script starts on its own opens nothing.
  void noteUserInput() { lastInput_.start(); }

  // Console warnings and errors so far, "level: message (source:line)".
  const QStringList& consoleProblems() const { return problems_; }

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  void followExternal(const QUrl& url);

  QStringList problems_;
  ExternalLink externalLink_;
  QElapsedTimer lastInput_;
};

}  // namespace oc
