#include "platform/core/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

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
    // The job has signalled but its thread may not have left it yet (a loaded machine can hold
    // it there for long): the next job comes once the thread is free, as a caller's next job does
    // after it has used the result.
    while (pool.freeThreads() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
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

// Every index is called once, whoever runs it, and the call returns only when all have returned:
// with helpers, with none, with more helpers than the pool has threads, with a pool that takes no
// more jobs, and with nothing to do.
TEST(WorkerPoolTest, ParallelForCallsEveryIndexOnceAndReturnsWhenAllHaveEnded) {
  struct Case {
    size_t n;
    int helpers;
    bool shutDown;
  };
  const Case cases[] = {{1000, 3, false}, {1000, 0, false}, {50, 64, false},
                        {200, 3, true},   {0, 3, false},    {1, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " indexes, " + std::to_string(c.helpers) + " helpers");
    WorkerPool pool(4);
    if (c.shutDown) pool.Shutdown();
    std::vector<std::atomic<int>> calls(c.n);
    std::atomic<size_t> ended{0};
    pool.ParallelFor(c.n, c.helpers, [&](size_t i) {
      calls[i].fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(i % 7 == 0 ? 200 : 0));
      ended.fetch_add(1);
    });
    EXPECT_EQ(ended.load(), c.n);
    for (size_t i = 0; i < c.n; ++i) ASSERT_EQ(calls[i].load(), 1) << i;
    EXPECT_LE(pool.threads(), 4);
  }
}

}  // namespace
}  // namespace hs
