// Credential-store jobs, one at a time. The store's jobs run on a thread of their
// own; a caller waits a limited time for its answer. A job that outlasts that wait
// keeps running there, so the next caller first waits (again at most the limit) for
// it to end: two jobs never overlap, not even after a timeout.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "core/error.h"

namespace oc {

struct JobAnswer {
  bool ok = false;
  std::string text;  // the secret, or the error message
  ErrCode code = ErrCode::None;
};

class SerialJobs {
 public:
  using Done = std::shared_ptr<std::promise<JobAnswer>>;

  explicit SerialJobs(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  // `post(done)` hands the job to its thread and returns; the job sets `done` once.
  template <class Post>
  JobAnswer run(Post post) {
    std::lock_guard lock(mu_);
    if (late_.valid()) {
      if (late_.wait_for(timeout_) != std::future_status::ready) return noAnswer();
      late_ = {};
    }
    auto done = std::make_shared<std::promise<JobAnswer>>();
    auto answer = done->get_future();
    post(std::move(done));
    if (answer.wait_for(timeout_) != std::future_status::ready) {
      late_ = std::move(answer);
      return noAnswer();
    }
    try {
      return answer.get();
    } catch (const std::future_error&) {  // the job was dropped without an answer
      return {false, "Schlüsselbund nicht verfügbar", ErrCode::Io};
    }
  }

 private:
  static JobAnswer noAnswer() { return {false, "Schlüsselbund antwortet nicht", ErrCode::Busy}; }

  std::mutex mu_;
  std::chrono::milliseconds timeout_;
  std::future<JobAnswer> late_;  // a job still running after its caller gave up
};

}  // namespace oc
