/*
 * Blocks every engine request whose scheme is not the page's own, data: or blob:, prints each
 * refusal to stderr and keeps the refused addresses, stripped of user info and query, under a
 * mutex for refused().
 */
#include "desktop/request_guard.h"

#include <cstdio>

#include <QMutexLocker>

#include "desktop/page_scheme.h"

namespace oc {

bool RequestGuard::allowed(const QUrl& url) {
  const QString scheme = url.scheme();
  return scheme == QString::fromLatin1(pageScheme()) || scheme == QLatin1String("data") ||
         scheme == QLatin1String("blob");
}

void RequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (allowed(info.requestUrl())) return;
  info.block(true);
  const QString url = info.requestUrl().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
  std::fprintf(stderr, "web view: request refused: %s\n", url.toUtf8().constData());
  QMutexLocker lock(&mu_);
  // After 1000 entries, later refusals are still blocked and printed but no longer kept.
  if (refused_.size() < 1000) refused_.append(url);
}

QStringList RequestGuard::refused() const {
  QMutexLocker lock(&mu_);
  return refused_;
}

}  // namespace oc
