#include "desktop/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "core/system.h"
#include "desktop/native_names.h"

namespace oc {
namespace {

// How long a later launch keeps trying: the running instance may have taken the
// lock a moment ago and not listen yet, or be busy for a moment.
constexpr int kConnectMs = 5000;
constexpr int kAnswerMs = 10000;
constexpr qint64 kMaxRequest = 1 << 20;
const QByteArray kAck = "ok\n";

QString runtimeDir() {
  QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
  if (!dir.isEmpty() && dir.startsWith('/') && QFileInfo(QString::fromLocal8Bit(dir)).isDir())
    return QString::fromLocal8Bit(dir);
  return QDir::tempPath();
}

// One attempt at handing over; false when nobody answered in time.
bool handOver(const QString& socketPath, const QByteArray& request) {
  QDeadlineTimer deadline(kConnectMs);
  QLocalSocket socket;
  while (true) {
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(500)) break;
    if (deadline.hasExpired()) return false;
    QThread::msleep(100);
  }
  socket.write(request);
  if (!socket.waitForBytesWritten(kAnswerMs)) return false;
  QByteArray answer;
  QDeadlineTimer answerDeadline(kAnswerMs);
  while (!answer.endsWith('\n')) {
    if (!socket.waitForReadyRead(int(answerDeadline.remainingTime()))) break;
    answer += socket.readAll();
  }
  return answer == kAck;
}

}  // namespace

SingleInstance::SingleInstance(const QString& id) {
  QString base = runtimeDir() + '/' + id + '-' + QString::number(userNumber());
  socketPath_ = base;
  lockPath_ = base + ".lock";
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();  // removes the socket file
}

bool SingleInstance::takeLock() {
  // flock, not a marker file: the kernel drops the lock when the holder dies, so a
  // crashed instance never blocks the next one.
  return lock_.tryLock(QFile::encodeName(lockPath_).toStdString());
}

void SingleInstance::listen() {
  // Holding the lock, any socket file left here belongs to an instance that died.
  QLocalServer::removeServer(socketPath_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
  // Without the socket later launches cannot reach us, but this window still works.
  if (!server_->listen(socketPath_))
    qWarning("single instance: %s", qPrintable(server_->errorString()));
}

SingleInstance::Role SingleInstance::claim(const std::vector<std::string>& args, const std::string& workDir,
                                           std::string& error) {
  if (takeLock()) {
    listen();
    return Role::Running;
  }
  std::string request = encodeLaunchRequest(args, workDir);
  if (handOver(socketPath_, QByteArray(request.data(), qsizetype(request.size())))) return Role::HandedOver;
  // The holder may have ended between our attempt at the lock and the hand-over.
  if (takeLock()) {
    listen();
    return Role::Running;
  }
  error = "das laufende Programm antwortet nicht";
  return Role::Failed;
}

void SingleInstance::acceptConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      *buffer += socket->readAll();
      int end = buffer->indexOf('\n');
      if (end < 0 && buffer->size() <= kMaxRequest) return;
      std::vector<std::string> args;
      std::string workDir;
      bool ok = end >= 0 && decodeLaunchRequest(std::string_view(buffer->constData(), size_t(end)), args, workDir);
      // Answer before acting, so the other launch can end while we open its files.
      socket->write(ok ? kAck : QByteArray("error\n"));
      disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
      socket->disconnectFromServer();
      if (ok && secondLaunch_) secondLaunch_(args, workDir);
    });
  }
}

}  // namespace oc
