/*
 * Runs submitted jobs on a limited number of threads, started only as queued jobs outnumber idle
 * ones. Submit and Loop share the queue, the idle count and the stop flag under one mutex;
 * Shutdown drops jobs not yet begun and waits for running ones.
 */
#include "platform/worker_pool.h"

namespace hs {

WorkerPool::WorkerPool(int threads) : maxThreads_(threads > 0 ? threads : 1) {}

WorkerPool::~WorkerPool() {
  Shutdown();
}

void WorkerPool::Submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    // A queued job that no idle thread will take soon gets a thread of its own.
    if (static_cast<size_t>(idle_) < jobs_.size() &&
        threads_.size() < static_cast<size_t>(maxThreads_)) {
      threads_.emplace_back([this] { Loop(); });
    }
  }
  cv_.notify_one();
}

void WorkerPool::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
  // Joined without the lock, because a waiting thread must take it to leave.
  for (auto& t : threads_) t.join();
  threads_.clear();
}

void WorkerPool::Loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace hs
