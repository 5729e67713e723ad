// One running program per user: the first launch takes a lock and listens on a
// local socket; a later launch hands its command line and working folder to the
// running one and ends without a window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "core/filelock.h"

class QLocalServer;

namespace oc {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  using SecondLaunch = std::function<void(const std::vector<std::string>& args, const std::string& workDir)>;
  enum class Role { Running, HandedOver, Failed };

  // `id` names the lock and the socket, together with the user id. They live in
  // $XDG_RUNTIME_DIR, else in the temporary folder.
  explicit SingleInstance(const QString& id);
  ~SingleInstance() override;

  // Becomes the running instance (Running), or hands `args` and `workDir` to the
  // one that is already running (HandedOver). Failed, with `error` set, when the
  // running instance cannot be reached.
  Role claim(const std::vector<std::string>& args, const std::string& workDir, std::string& error);

  // Called on the GUI thread for every later launch, once claim() returned Running.
  void onSecondLaunch(SecondLaunch handler) { secondLaunch_ = std::move(handler); }

 private:
  bool takeLock();
  void listen();
  void acceptConnection();

  QString socketPath_;
  QString lockPath_;
  FileLock lock_;
  QLocalServer* server_ = nullptr;
  SecondLaunch secondLaunch_;
};

}  // namespace oc
