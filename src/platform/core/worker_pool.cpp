#include "platform/core/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace hs {

WorkerPool::WorkerPool(int threads) : maxThreads_(threads > 0 ? threads : 1) {}

WorkerPool::~WorkerPool() {
  Shutdown();
}

bool WorkerPool::Submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
    queued_.fetch_add(1, std::memory_order_relaxed);
    // A queued job that no idle thread will take soon gets a thread of its own.
    const auto waiting = static_cast<size_t>(idle_ + spinning_.load(std::memory_order_relaxed));
    if (waiting < jobs_.size() && threads_.size() < static_cast<size_t>(maxThreads_)) {
      threads_.emplace_back([this] { Loop(); });
    }
  }
  cv_.notify_one();
  return true;
}

int WorkerPool::threads() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(threads_.size());
}

int WorkerPool::freeThreads() {
  std::lock_guard lock(mutex_);
  return idle_ + spinning_.load(std::memory_order_relaxed);
}

void WorkerPool::ParallelFor(size_t n, int helpers, const std::function<void(size_t)>& fn) {
  // Shared with the helpers, which may start after the caller has returned: they then find every
  // index taken and leave without touching `fn`.
  struct Share {
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    size_t n = 0;
    const std::function<void(size_t)>* fn = nullptr;
  };
  auto share = std::make_shared<Share>();
  share->n = n;
  share->fn = &fn;
  auto work = [](Share& s) {
    for (size_t i; (i = s.next.fetch_add(1, std::memory_order_relaxed)) < s.n;) {
      (*s.fn)(i);
      s.done.fetch_add(1, std::memory_order_release);
    }
  };
  const int count = std::min<int>(std::max(helpers, 0), maxThreads_);
  for (int h = 0; h < count && static_cast<size_t>(h + 1) < n; ++h)
    if (!Submit([share, work] { work(*share); })) break;
  work(*share);
  // Only calls that helpers took are still running here.
  while (share->done.load(std::memory_order_acquire) < n) std::this_thread::yield();
}

void WorkerPool::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    jobs_.clear();
    queued_.store(0, std::memory_order_relaxed);
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
}

void WorkerPool::Loop() {
  for (bool worked = false;; worked = true) {
    // Right after a job the next one often follows (a batch of files): a thread that looks for it
    // for a moment before sleeping saves a wake-up per job.
    static constexpr auto kSpin = std::chrono::milliseconds(1);
    if (worked) {
      // Counted from before its first look until it holds the lock, where it counts as idle: a job
      // submitted in between is taken by it.
      spinning_.fetch_add(1, std::memory_order_relaxed);
      auto until = std::chrono::steady_clock::now() + kSpin;
      while (queued_.load(std::memory_order_relaxed) == 0 &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
    }
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (worked) spinning_.fetch_sub(1, std::memory_order_relaxed);
      ++idle_;
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      queued_.fetch_sub(1, std::memory_order_relaxed);
    }
    job();
  }
}

}  // namespace hs
