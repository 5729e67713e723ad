// The credential store through QtKeychain. QtKeychain is not thread-safe and its
// jobs need an event loop, so every job runs on one long-lived thread of its own;
// callers post to it and wait, with a time limit, for the job's answer.
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <memory>

#include "remote/credentials.h"
#include "remote/credentials_jobs.h"

namespace oc {
namespace {

constexpr auto kJobTimeout = std::chrono::seconds(25);

class KeychainStore : public CredentialStore {
 public:
  // The thread starts with the first job and lives for the whole process, as
  // QtKeychain wants.
  void startThread() {
    if (thread_) return;
    thread_ = new QThread();
    thread_->setObjectName("credentials");
    context_ = new QObject();
    context_->moveToThread(thread_);
    thread_->start();
  }

  Status set(const std::string& account, const std::string& secret) override {
    auto answer = run([account, secret](SerialJobs::Done done) {
      auto* job = new QKeychain::WritePasswordJob(kCredentialService);
      job->setAutoDelete(true);
      job->setInsecureFallback(false);
      job->setKey(QString::fromStdString(account));
      job->setTextData(QString::fromUtf8(secret.data(), static_cast<qsizetype>(secret.size())));
      finishWith(job, done, [](QKeychain::Job*) { return std::string(); });
    });
    if (!answer.ok) return fail(answer.text, answer.code);
    return {};
  }

  Result<std::string> get(const std::string& account) override {
    auto answer = run([account](SerialJobs::Done done) {
      auto* job = new QKeychain::ReadPasswordJob(kCredentialService);
      job->setAutoDelete(true);
      job->setInsecureFallback(false);
      job->setKey(QString::fromStdString(account));
      finishWith(job, done, [](QKeychain::Job* j) {
        return static_cast<QKeychain::ReadPasswordJob*>(j)->textData().toStdString();
      });
    });
    if (!answer.ok) return fail(answer.text, answer.code);
    return answer.text;
  }

  Status remove(const std::string& account) override {
    auto answer = run([account](SerialJobs::Done done) {
      auto* job = new QKeychain::DeletePasswordJob(kCredentialService);
      job->setAutoDelete(true);
      job->setInsecureFallback(false);
      job->setKey(QString::fromStdString(account));
      finishWith(job, done, [](QKeychain::Job*) { return std::string(); });
    });
    if (!answer.ok) return fail(answer.text, answer.code);
    return {};
  }

 private:
  template <class Extract>
  static void finishWith(QKeychain::Job* job, SerialJobs::Done done, Extract extract) {
    QObject::connect(job, &QKeychain::Job::finished, [done, extract](QKeychain::Job* j) {
      JobAnswer a;
      if (j->error() == QKeychain::NoError) {
        a.ok = true;
        a.text = extract(j);
      } else {
        a.text = j->errorString().toStdString();
        if (a.text.empty()) a.text = "Schlüsselbund nicht verfügbar";
      }
      done->set_value(std::move(a));
    });
    job->start();
  }

  template <class Start>
  JobAnswer run(Start start) {
    if (!QCoreApplication::instance()) return {false, "Schlüsselbund nicht verfügbar", ErrCode::Io};
    // One job at a time: the store's own clients are not built for overlapping jobs.
    return jobs_.run([&](SerialJobs::Done done) {
      startThread();
      QMetaObject::invokeMethod(context_, [start, done] { start(done); }, Qt::QueuedConnection);
    });
  }

  SerialJobs jobs_{kJobTimeout};
  QThread* thread_ = nullptr;
  QObject* context_ = nullptr;
};

}  // namespace

CredentialStore& systemCredentialStore() {
  static KeychainStore* store = new KeychainStore();  // never destroyed: its thread outlives main
  return *store;
}

}  // namespace oc
