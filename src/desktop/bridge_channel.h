// The bridge between the page and the backend inside the window: one object named
// "bridge" on a QWebChannel. The page sends protocol messages through send(); every
// answer and every event comes back through the message signal.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "desktop/gui_port.h"

class QWebChannel;
class QWebEnginePage;

namespace oc {

class Dispatcher;
class EventHub;
class Registry;

class BridgeObject : public QObject {
  Q_OBJECT
 public:
  explicit BridgeObject(std::function<void(const QString&)> onSend) : onSend_(std::move(onSend)) {}

 public Q_SLOTS:
  void send(const QString& text) { onSend_(text); }

 Q_SIGNALS:
  void message(const QString& text);

 private:
  std::function<void(const QString&)> onSend_;
};

class BridgeChannel {
 public:
  // Publishes the bridge on `page` and starts forwarding the events of `events`.
  BridgeChannel(const Registry& registry, EventHub& events, QWebEnginePage& page);
  ~BridgeChannel();
  BridgeChannel(const BridgeChannel&) = delete;
  BridgeChannel& operator=(const BridgeChannel&) = delete;

  // Stops the traffic to the page: events are detached and what is still queued for
  // the page is dropped. Calls already running finish on their workers.
  void shutdown();

  // True while a call of the page has not answered yet.
  bool callsPending() const;
  // Waits up to `limit` for every call to answer; false when some still runs.
  bool waitIdle(std::chrono::milliseconds limit);

 private:
  void handle(const QString& text);

  EventHub& events_;
  QWebEnginePage& page_;
  std::unique_ptr<BridgeObject> object_;
  std::unique_ptr<QWebChannel> channel_;
  std::shared_ptr<GuiPort> port_;
  std::unique_ptr<Dispatcher> dispatcher_;
  int listener_ = 0;
};

}  // namespace oc
