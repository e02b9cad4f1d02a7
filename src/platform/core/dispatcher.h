// The main-thread dispatcher: work posted from any thread and real-time timers, run on the main
// thread by the frame loop and while it idles between frames.
#pragma once

#include <chrono>
#include <condition_variable>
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

  // Tracked work: what the main thread starts on another thread and a lockstep frame waits for,
  // so that its continuation runs at the same place of the same frame on every machine. Off, the
  // tickets are 0 and continuations are posted as they come.
  void set_lockstep(bool on) { lockstep_ = on; }
  // Main thread: a ticket for work about to start, in the order the work starts.
  uint64_t Track();
  // Any thread, once per ticket: the work ended and `fn` (may be empty) continues it on the main
  // thread.
  void Finish(uint64_t ticket, std::function<void()> fn);
  struct Settled {
    size_t ran = 0;        // continuations run
    size_t abandoned = 0;  // tickets no longer waited for
  };
  // Main thread: waits until every tracked work has ended, then runs the continuations
  // of what ended in the order of their tickets. Work still running at `deadline` is no longer
  // waited for: its continuation is posted when it ends.
  Settled RunTracked(TimePoint deadline);

 private:
  struct Tracked {
    bool finished = false;
    std::function<void()> fn;
  };

  std::function<TimePoint()> now_;
  bool realTimers_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
  std::multimap<TimePoint, std::pair<uint64_t, std::function<void()>>> timers_;
  uint64_t nextId_ = 1;
  bool lockstep_ = false;
  std::map<uint64_t, Tracked> tracked_;  // by ticket, so in the order the work started
  uint64_t nextTicket_ = 1;
};

}  // namespace hs
