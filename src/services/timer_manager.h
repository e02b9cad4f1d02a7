// The timer service: hands out running timers, advances them once per frame from the one
// instance on the root object, and recycles finished timers first in, first out. Main thread
// only; callbacks may call any timer operation.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "services/timer_clock.h"
#include "util/mono_singleton.h"

namespace hs {

class TimerManager : public MonoSingleton<TimerManager> {
 public:
  using Timer = std::shared_ptr<TimerClock>;

  // A running timer of that period.
  static Timer Get(float duration);
  // A running timer of 2^31 seconds, which in practice never completes.
  static Timer Get();
  // Get(delay) with a plain completion callback.
  static Timer Delay(float delay, TimerClock::Callback onComplete, bool isIndependentUpdate);
  // Stops the timer and, when it was in use, returns it to the cache. None is ignored.
  static void Kill(TimerClock* timer, bool complete);
  static void Kill(const Timer& timer, bool complete) { Kill(timer.get(), complete); }
  // Stops every timer in use and forgets them (they do not go to the cache); returns how many.
  static int32_t KillAll(bool complete);

  // The last id handed out.
  static int32_t id();
  // Global speed factor of every timer.
  static float timeScale();
  static void set_timeScale(float scale);
  // When false no timer advances.
  static bool isPlaying();
  static void set_isPlaying(bool playing);

  // What the service holds, for inspection.
  static const std::vector<Timer>& usingTimers();
  static const std::deque<Timer>& cacheTimers();
  static bool inited();

  // The per-frame pass; only the singleton instance runs it.
  void OnFrame() override;

 private:
  static Timer GetTimer(float duration);
  static void Add(Timer timer);
  static bool Remove(TimerClock* timer);
};

}  // namespace hs
