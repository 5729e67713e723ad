#include "desktop/web_page.h"

#include <cstdio>

#include <QWebEngineNewWindowRequest>

#include "core/settings.h"
#include "desktop/page_scheme.h"

namespace oc {

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                       const QString& source) {
  if (level == InfoMessageLevel) return;
  QString text = QStringLiteral("%1: %2 (%3:%4)")
                     .arg(level == ErrorMessageLevel ? "error" : "warning", message, source)
                     .arg(line);
  std::fprintf(stderr, "page %s\n", text.toUtf8().constData());
  problems_.append(text);
}

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  // A link with a target (or window.open) asks for a new window: never granted,
  // a followed web link still reaches the browser.
  connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
    if (request.isUserInitiated()) followExternal(request.requestedUrl());
  });
}

void WebPage::followExternal(const QUrl& url) {
  const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
  // The same rule as OpenURL: web and mail addresses only, never file: or a program's scheme.
  if (!isOpenableUrl(text)) return;
  std::fprintf(stderr, "web view: link handed to the browser: %s\n", text.c_str());
  if (externalLink_) externalLink_(text);
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // The view itself never leaves the page, and no frame of it shows another
  // document; a link the user follows opens in the browser instead.
  if (url.scheme() == QString::fromLatin1(pageScheme())) return true;
  // The engine reports a script's "location = …" as a followed link too; only one
  // right after the user's own click or key counts as theirs.
  constexpr qint64 kUserLinkMs = 1500;
  if (type == NavigationTypeLinkClicked && lastInput_.isValid() && lastInput_.elapsed() < kUserLinkMs)
    followExternal(url);
  return false;
}

QWebEnginePage* WebPage::createWindow(WebWindowType) { return nullptr; }

}  // namespace oc
