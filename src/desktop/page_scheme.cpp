#include "desktop/page_scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "app/page_assets.h"

namespace oc {
namespace {

constexpr char kScheme[] = "orlith";
constexpr char kHost[] = "app";

}  // namespace

QByteArray pageScheme() { return kScheme; }

QUrl pageStartUrl() { return QUrl(QStringLiteral("%1://%2/index.html").arg(kScheme, kHost)); }

void registerPageScheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure: the page counts as a secure context (clipboard, crypto). CORS-enabled:
  // module scripts are fetched in CORS mode and would be blocked otherwise.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const PageAsset* asset = url.host() == kHost ? findPageAsset(url.path().toStdString()) : nullptr;
  if (!asset) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The bytes are compiled into the program: wrap them, do not copy them.
  auto* body = new QBuffer(job);
  body->setData(QByteArray::fromRawData(asset->data.data(), static_cast<qsizetype>(asset->data.size())));
  body->open(QIODevice::ReadOnly);
  job->reply(QByteArray(asset->mime.data(), static_cast<qsizetype>(asset->mime.size())), body);
}

}  // namespace oc
