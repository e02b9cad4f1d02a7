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
  // Global speed factor of every timer. Refuses, with std::invalid_argument, what the engine's
  // time scale refuses: NaN, negative and more than the largest float.
  static float timeScale();
  static void set_timeScale(double scale);
  // When false no timer advances.
  static bool isPlaying();
  static void set_isPlaying(bool playing);

  // What the service holds, for inspection (the timers in use as a copy: the list itself may hold
  // the holes a pass closes up at its end).
  static std::vector<Timer> usingTimers();
  static const std::deque<Timer>& cacheTimers();
  static bool inited();

  // The per-frame pass; only the singleton instance runs it.
  void OnFrame() override;

 private:
  friend class TimerClock;
  static Timer GetTimer(float duration);
  // Kill without looking the instance up, for the timer that ends in the pass.
  static void KillTimer(TimerClock* timer, bool complete);
  static void Add(Timer timer);
  static bool Remove(TimerClock* timer);
  // Closes up the holes of the list in use, keeping its order; not while a pass walks it.
  static void CloseHoles();
};

}  // namespace hs
