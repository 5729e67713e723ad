// The credential store through QtKeychain. QtKeychain is not thread-safe and its
// jobs need an event loop, so every job runs on one long-lived thread of its own;
// callers post to it and wait, with a time limit, for the job's answer.
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include "remote/credentials.h"

namespace oc {
namespace {

constexpr auto kJobTimeout = std::chrono::seconds(25);

struct JobAnswer {
  bool ok = false;
  std::string text;  // the secret, or the error message
};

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
    auto answer = run([account, secret](std::shared_ptr<std::promise<JobAnswer>> done) {
      auto* job = new QKeychain::WritePasswordJob(kCredentialService);
      job->setAutoDelete(true);
      job->setInsecureFallback(false);
      job->setKey(QString::fromStdString(account));
      job->setTextData(QString::fromUtf8(secret.data(), static_cast<qsizetype>(secret.size())));
      finishWith(job, done, [](QKeychain::Job*) { return std::string(); });
    });
    if (!answer.ok) return fail(answer.text);
    return {};
  }

  Result<std::string> get(const std::string& account) override {
    auto answer = run([account](std::shared_ptr<std::promise<JobAnswer>> done) {
      auto* job = new QKeychain::ReadPasswordJob(kCredentialService);
      job->setAutoDelete(true);
      job->setInsecureFallback(false);
      job->setKey(QString::fromStdString(account));
      finishWith(job, done, [](QKeychain::Job* j) {
        return static_cast<QKeychain::ReadPasswordJob*>(j)->textData().toStdString();
      });
    });
    if (!answer.ok) return fail(answer.text);
    return answer.text;
  }

  Status remove(const std::string& account) override {
    auto answer = run([account](std::shared_ptr<std::promise<JobAnswer>> done) {
      auto* job = new QKeychain::DeletePasswordJob(kCredentialService);
      job->setAutoDelete(true);
      job->setInsecureFallback(false);
      job->setKey(QString::fromStdString(account));
      finishWith(job, done, [](QKeychain::Job*) { return std::string(); });
    });
    if (!answer.ok) return fail(answer.text);
    return {};
  }

 private:
  template <class Extract>
  static void finishWith(QKeychain::Job* job, std::shared_ptr<std::promise<JobAnswer>> done, Extract extract) {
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
    if (!QCoreApplication::instance()) return {false, "Schlüsselbund nicht verfügbar"};
    auto done = std::make_shared<std::promise<JobAnswer>>();
    auto answer = done->get_future();
    // One job at a time: the store's own clients are not built for overlapping jobs.
    std::lock_guard lock(mu_);
    startThread();
    QMetaObject::invokeMethod(context_, [start, done] { start(done); }, Qt::QueuedConnection);
    if (answer.wait_for(kJobTimeout) != std::future_status::ready)
      return {false, "Schlüsselbund antwortet nicht"};
    return answer.get();
  }

  std::mutex mu_;
  QThread* thread_ = nullptr;
  QObject* context_ = nullptr;
};

}  // namespace

CredentialStore& systemCredentialStore() {
  static KeychainStore* store = new KeychainStore();  // never destroyed: its thread outlives main
  return *store;
}

}  // namespace oc
