#include "desktop/gui_port.h"

#include <QMetaObject>

namespace oc {

GuiPort::GuiPort() : state_(std::make_shared<State>()), guiThread_(QThread::currentThread()), context_(new QObject) {}

void GuiPort::post(std::function<void()> fn) {
  std::lock_guard lock(state_->mu);
  postLocked(std::move(fn));
}

bool GuiPort::postLocked(std::function<void()> fn) {
  if (state_->closed) return false;
  // Posting never blocks, so doing it under the lock is safe; the lock is what
  // keeps close() from deleting the context between the check and the post.
  QMetaObject::invokeMethod(context_.get(), std::move(fn), Qt::QueuedConnection);
  return true;
}

void GuiPort::close() {
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return;
    state_->closed = true;
    state_->cv.notify_all();
  }
  context_.reset();
}

}  // namespace oc
