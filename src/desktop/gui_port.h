// Hands work from any thread to the GUI thread. Bridge calls and events arrive on
// worker threads, but widgets, dialogs and the web channel may only be touched on
// the GUI thread. Work posted through one port runs in the order it was posted.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QObject>
#include <QThread>

namespace oc {

class GuiPort {
 public:
  GuiPort();  // on the GUI thread
  ~GuiPort() { close(); }
  GuiPort(const GuiPort&) = delete;
  GuiPort& operator=(const GuiPort&) = delete;

  // Queues `fn` for the GUI thread and returns at once; dropped after close().
  void post(std::function<void()> fn);

  // Runs `fn` on the GUI thread and returns its value; directly when already there.
  // Returns nothing when the port is closed before `fn` could run, so a worker never
  // waits on a GUI thread that has stopped taking work.
  template <class R>
  std::optional<R> call(std::function<R()> fn);

  // Stops taking work, wakes every waiting caller and drops what is still queued.
  // On the GUI thread, before the objects the queued work touches go away.
  void close();

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool closed = false;
  };
  bool onGuiThread() const { return QThread::currentThread() == guiThread_; }
  // Queues while `lock` holds the state's lock; false once closed.
  bool postLocked(std::function<void()> fn);

  std::shared_ptr<State> state_;
  QThread* guiThread_;
  std::unique_ptr<QObject> context_;  // the queued work is bound to it; deleting it drops the queue
};

template <class R>
std::optional<R> GuiPort::call(std::function<R()> fn) {
  if (onGuiThread()) {
    {
      std::lock_guard lock(state_->mu);
      if (state_->closed) return std::nullopt;
    }
    return fn();
  }
  auto result = std::make_shared<std::optional<R>>();
  auto state = state_;
  std::unique_lock lock(state->mu);
  bool queued = postLocked([state, result, fn = std::move(fn)] {
    R value = fn();
    std::lock_guard inner(state->mu);
    *result = std::move(value);
    state->cv.notify_all();
  });
  if (!queued) return std::nullopt;
  state->cv.wait(lock, [&] { return result->has_value() || state->closed; });
  return std::move(*result);
}

}  // namespace oc
