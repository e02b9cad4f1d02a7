// The main-thread dispatcher: work posted from any thread and real-time timers, run on the main
// thread by the frame loop and while it idles between frames.
#pragma once

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace hs {

class Dispatcher {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  // `now` gives the clock the timers use: the steady clock (`realTimers`), or a manual clock in
  // tests.
  Dispatcher(std::function<TimePoint()> now, bool realTimers);

  // Thread-safe.
  void Post(std::function<void()> fn);
  void PostResume(std::coroutine_handle<> h) {
    Post([h] { h.resume(); });
  }

  // Main thread only: runs fn once the real-time clock reaches now + delay.
  uint64_t After(Clock::duration delay, std::function<void()> fn);
  void Cancel(uint64_t id);

  // Runs everything posted so far and every timer that is due; returns how many ran.
  size_t RunPending();
  // Blocks until work is posted, a timer is due, or `deadline` (steady clock) passes; then runs
  // what is ready.
  size_t WaitAndRun(TimePoint deadline);

  TimePoint Now() const { return now_(); }
  bool HasPending() const;
  std::optional<TimePoint> NextTimer() const;
  // Drops everything queued without running it (runtime teardown).
  void Clear();

 private:
  std::function<TimePoint()> now_;
  bool realTimers_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
  std::multimap<TimePoint, std::pair<uint64_t, std::function<void()>>> timers_;
  uint64_t nextId_ = 1;
};

}  // namespace hs
