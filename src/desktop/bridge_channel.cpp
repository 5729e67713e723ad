#include "desktop/bridge_channel.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "bridge/dispatcher.h"
#include "bridge/events.h"

namespace oc {
namespace {

// The page's side of QWebChannel, shipped inside the Qt library.
void injectChannelScript(QWebEnginePage& page) {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) {
    qWarning("qwebchannel.js is missing from the Qt resources");
    return;
  }
  QWebEngineScript script;
  script.setName(QStringLiteral("qwebchannel"));
  script.setSourceCode(QString::fromUtf8(file.readAll()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page.scripts().insert(script);
}

}  // namespace

BridgeChannel::BridgeChannel(const Registry& registry, EventHub& events, QWebEnginePage& page)
    : events_(events),
      page_(page),
      object_(std::make_unique<BridgeObject>([this](const QString& text) { handle(text); })),
      channel_(std::make_unique<QWebChannel>()),
      port_(std::make_shared<GuiPort>()),
      dispatcher_(std::make_unique<Dispatcher>(registry)) {
  injectChannelScript(page);
  channel_->registerObject(QStringLiteral("bridge"), object_.get());
  page.setWebChannel(channel_.get());
  // The hub calls this under its lock, which is what keeps the events of all
  // threads in one order; posting to the port keeps that order to the page.
  listener_ = events_.attach([port = port_, object = object_.get()](const std::string& message) {
    port->post([object, text = QString::fromStdString(message)] { Q_EMIT object->message(text); });
  });
}

BridgeChannel::~BridgeChannel() {
  shutdown();
  if (callsPending()) {
    // A call that is still running (a copy, an editor being waited for) ends with
    // the process; waiting for it here would hang the window's close.
    (void)dispatcher_.release();
  }
}

void BridgeChannel::shutdown() {
  if (!listener_) return;
  events_.detach(listener_);
  listener_ = 0;
  page_.setWebChannel(nullptr);
  port_->close();
}

bool BridgeChannel::callsPending() const { return dispatcher_->pending() > 0; }

bool BridgeChannel::waitIdle(std::chrono::milliseconds limit) { return dispatcher_->waitIdle(limit); }

void BridgeChannel::handle(const QString& text) {
  dispatcher_->handle(text.toStdString(), [port = port_, object = object_.get()](std::string answer) {
    port->post([object, text = QString::fromStdString(answer)] { Q_EMIT object->message(text); });
  });
}

}  // namespace oc
