// The embedded page, served to the web view from memory under its own URL scheme,
// so the page has a stable secure origin and its module scripts load like files
// from a web server.
#pragma once

#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace oc {

// Announces the scheme to the web engine; must run before the QApplication exists.
void registerPageScheme();

// The address of the page's start document.
QUrl pageStartUrl();

// Answers every request of the scheme from the embedded assets; unknown paths fail
// as not found, anything but GET is refused.
class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// The scheme name, for installing the handler on a profile.
QByteArray pageScheme();

}  // namespace oc
