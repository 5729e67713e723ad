// The web view loads nothing but our page: every request of the engine that is
// not for the page's own scheme (or an inlined data: or blob: resource) is
// refused before it leaves, whatever asked for it. The page's own policy already
// forbids such requests; this is the wall behind it, because the engine in the
// window gets no security fixes of its own.
#pragma once

#include <QMutex>
#include <QStringList>
#include <QWebEngineUrlRequestInterceptor>

namespace oc {

class RequestGuard : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  // Whether a request for `url` may go out.
  static bool allowed(const QUrl& url);
  // The addresses refused so far (for the self-check), oldest first.
  QStringList refused() const;

 private:
  mutable QMutex mu_;
  QStringList refused_;
};

}  // namespace oc
