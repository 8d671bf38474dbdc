// TJobPool: every job of every batch run exactly once, a job's error passed
// on to the caller, the pool still working after it.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/JobPool.h"

namespace {

TEST(JobPool, RunsEachJobOnceAndPassesErrorsOn) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    TJobPool pool(threads);
    // Many short batches: a worker that wakes late must not run a job of a
    // batch already ended, nor miss one of the next.
    for (size_t batch = 0; batch < 2000; ++batch) {
      const size_t count = batch % 7;
      std::vector<std::atomic<int>> runs(count);
      pool.Run(count, [&](size_t i) { ++runs[i]; });
      for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "batch " << batch << ", job " << i;
    }
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.Run(9,
                          [&](size_t i) {
                            ++ran;
                            if (i == 5) throw std::runtime_error("job 5");
                          }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 9) << "the other jobs still run";
    pool.Run(3, [&](size_t) { ++ran; });
    EXPECT_EQ(ran.load(), 12) << "the pool works after an error";
  }
}

}  // namespace
