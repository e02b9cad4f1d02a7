// The worker pool: file data, inflating and hashing run here; results go back to the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hs {

// Threads start when jobs need them, up to the pool's size, so a process that never hands work to
// the pool never pays for its threads.
class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the pool is shutting down: the job will not run.
  bool Submit(std::function<void()> job);
  // Calls `fn(i)` for every i in [0, n), on the calling thread and on up to `helpers` pool
  // threads at once, and returns when every call has returned. The caller works through the
  // indexes itself, so the calls end even when no pool thread gets to run; a helper that starts
  // late finds nothing left. `fn` must not throw.
  void ParallelFor(size_t n, int helpers, const std::function<void(size_t)>& fn);
  // Waits for running jobs, drops queued ones and joins the threads.
  void Shutdown();
  int size() const { return maxThreads_; }
  // Threads started so far.
  int threads();
  // Threads free for the next job: waiting for one or looking for one right after a job.
  int freeThreads();
  // Jobs that no thread has taken yet; any thread may ask.
  bool HasQueued() const { return queued_.load(std::memory_order_relaxed) > 0; }

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::atomic<size_t> queued_{0};  // jobs_.size(), readable without the lock
  bool stopping_ = false;
  const int maxThreads_;
  int idle_ = 0;  // threads waiting for a job
  // Threads looking for the next job right after one: they take a new job as soon as an idle one
  // would, so a job that one of them will take needs no thread of its own.
  std::atomic<int> spinning_{0};
  std::vector<std::thread> threads_;
};

}  // namespace hs
