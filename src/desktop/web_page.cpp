#include "desktop/web_page.h"

#include <cstdio>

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

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  // Links to the web go through OpenURL; the view itself never leaves the page,
  // and no frame of it shows a document from the network.
  const QString scheme = url.scheme();
  if (isMainFrame) return scheme == QString::fromLatin1(pageScheme());
  return scheme != QLatin1String("http") && scheme != QLatin1String("https");
}

}  // namespace oc
