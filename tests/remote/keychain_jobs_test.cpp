#include "remote/credentials_jobs.h"

#include <gtest/gtest.h>

#include <vector>

namespace oc {
namespace {

// A job that outlasts its caller's wait must end before the next job may start.
TEST(SerialJobs, AJobThatTimedOutIsWaitedForBeforeTheNextStarts) {
  SerialJobs jobs(std::chrono::milliseconds(20));
  std::vector<SerialJobs::Done> started;
  auto hang = [&](SerialJobs::Done done) { started.push_back(done); };

  JobAnswer first = jobs.run(hang);
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.text, "Schlüsselbund antwortet nicht");
  EXPECT_EQ(first.code, ErrCode::Busy);

  JobAnswer second = jobs.run(hang);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(started.size(), 1u) << "a second job started while the first still ran";

  started[0]->set_value({true, "late", ErrCode::None});
  JobAnswer third = jobs.run([&](SerialJobs::Done done) {
    started.push_back(done);
    done->set_value({true, "secret", ErrCode::None});
  });
  EXPECT_TRUE(third.ok);
  EXPECT_EQ(third.text, "secret");
  EXPECT_EQ(started.size(), 2u);

  // A job dropped without an answer is a failure, not a crash.
  JobAnswer dropped = jobs.run([](SerialJobs::Done) {});
  EXPECT_FALSE(dropped.ok);
}

}  // namespace
}  // namespace oc
