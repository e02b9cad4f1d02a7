#include "platform/core/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace hs {
namespace {

// Jobs handed over one after another, each once the previous one ended (the launch's reads, a
// batch of files), are taken by the thread that ran the previous job, whether it is still looking
// for the next one or already asleep: none of them waits for a thread to be made and to start.
TEST(WorkerPoolTest, JobsOneAfterAnotherNeedOneThread) {
  WorkerPool pool(8);
  for (int i = 0; i < 200; ++i) {
    std::promise<void> done;
    ASSERT_TRUE(pool.Submit([&done] { done.set_value(); }));
    done.get_future().wait();
    // What the caller does with the result before it hands over the next job.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  EXPECT_EQ(pool.threads(), 1);
}

// Jobs that are queued together still get threads of their own, up to the pool's size.
TEST(WorkerPoolTest, JobsQueuedTogetherGetThreadsUpToThePoolSize) {
  WorkerPool pool(3);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::promise<void> started[5];
  for (auto& s : started)
    ASSERT_TRUE(pool.Submit([&s, gate] {
      s.set_value();
      gate.wait();
    }));
  for (int i = 0; i < 3; ++i) started[i].get_future().wait();
  EXPECT_EQ(pool.threads(), 3);
  release.set_value();
  for (int i = 3; i < 5; ++i) started[i].get_future().wait();
  EXPECT_EQ(pool.threads(), 3);
}

}  // namespace
}  // namespace hs
