// A frame-driven countdown timer with repetition, its own speed factor, throttled update events
// and five event callbacks. The timer manager hands timers out, advances them once per frame and
// recycles them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/inline_function.h"
#include "platform/core/named_callback.h"

namespace hs {

struct FrameTime;
class TimerClock;

// Receives the timer whose event fired.
struct TimerCallBack : NamedCallback<void(std::shared_ptr<TimerClock>)> {
  using NamedCallback::NamedCallback;
};

class TimerClock : public std::enable_shared_from_this<TimerClock> {
 public:
  // Keeps a script callback inside the timer: the pass reads no other memory to call it.
  using Callback = InlineFunction<void()>;

  // The manager makes timers with the id it hands out next.
  explicit TimerClock(int32_t id = 0);
  ~TimerClock();

  int32_t id() const { return id_; }
  // Seconds left in the current period, never negative.
  float leftTime() const;
  // leftTime rounded to the nearest whole number, halves to the even one.
  int32_t leftTimeInt() const;
  // From 1 at the start of a period down to 0; 0 without a period.
  float leftRadio() const;

  int32_t looptimes() const { return looptimes_; }
  float duration() const { return duration_; }
  float time() const { return time_; }
  float timeScale() const { return timeScale_; }
  float intervalUpdate() const { return intervalUpdate_; }
  float intervalUpdateTime() const { return intervalUpdateTime_; }
  bool isUsing() const { return isUsing_; }
  bool isStarted() const { return isStarted_; }
  bool isIndependentUpdate() const { return isIndependentUpdate_; }

  // Set by the caller to freeze the timer.
  bool isPause = false;

  // Builder setters: each returns this timer.
  TimerClock& Start(float newDuration);
  TimerClock& ChangeDuration(float addDuration);
  TimerClock& ChangeTime(float addTime);
  TimerClock& SetTimeScale(float newTimeScale);
  TimerClock& SetUpdate(bool isIndependentUpdate);
  TimerClock& SetLoops(int32_t times);
  TimerClock& SetIntervalUpdate(float interval);
  // Stops the timer in place: fires the kill event when `complete` and running, then resets it.
  // It stays in the manager's list until the manager kills it; Start runs it again.
  TimerClock& Kill(bool complete);
  TimerClock& OnStart(TimerCallBack cb);
  TimerClock& OnUpdate(TimerCallBack cb);
  TimerClock& OnComplete(TimerCallBack cb);
  TimerClock& OnEnd(TimerCallBack cb);
  TimerClock& OnKill(TimerCallBack cb);
  TimerClock& OnStart(Callback cb);
  TimerClock& OnUpdate(Callback cb);
  TimerClock& OnComplete(Callback cb);
  TimerClock& OnEnd(Callback cb);
  TimerClock& OnKill(Callback cb);

  // Advances the timer by one frame of the engine's clock, `global` being the manager's speed
  // factor. True when the timer ended and left the manager's list of timers in use.
  bool Update(float global);
  // Every field back to its initial value except the id and the running flag.
  void Reset();

 private:
  friend class TimerManager;
  // The five events; a slot's bit in `running_` is 2 * event for the form that receives the timer
  // and 2 * event + 1 for the plain one.
  enum Event : unsigned { kUpdate, kStart, kComplete, kEnd, kKill };
  // The two callback forms of one event.
  struct Slots {
    TimerCallBack withTimer;
    Callback plain;
  };
  struct Pending;

  // Update on a clock the caller has already looked up (the pass, once per frame).
  bool Advance(float global, const FrameTime& clock);
  // Asks for the cache lines Advance reads first (the fields and the update slots), so that the
  // pass can fetch the timers ahead of the one it advances.
  void Prefetch() const {
    const auto* begin = reinterpret_cast<const char*>(&isPause);
    const auto* end = reinterpret_cast<const char*>(&events_[kUpdate] + 1);
    for (const char* p = begin; p < end; p += 64) __builtin_prefetch(p);
    __builtin_prefetch(end - 1);
  }
  // One event: the slot that receives the timer if set, else the plain one. A slot whose
  // callback is running counts as empty, so an event never fires inside itself. An error in the
  // callback is logged and the timer goes on as if it had returned.
  void Fire(Event event);
  template <class Slot, class... A>
  void Run(Slot& slot, unsigned bit, A&&... args);
  // Stores into the event's slot of that form, or, while the slot's callback runs, holds the value
  // until it returns: the running callback is not destroyed under itself.
  template <class Slot>
  void Assign(Event event, Slot value);
  void ApplyPending(unsigned bit);

  int32_t id_;
  int32_t looptimes_ = 0;
  float duration_ = 0;
  float time_ = 0;
  float timeScale_ = 1;
  float intervalUpdate_ = 0;
  float intervalUpdateTime_ = 0;
  bool isUsing_ = false;
  bool isStarted_ = false;
  bool isIndependentUpdate_ = false;
  bool firingKill_ = false;  // a kill callback that kills its own timer does not recurse
  uint16_t running_ = 0;     // the slots whose callback is running
  // By event, the update slots first: with the fields above they share the cache lines every frame
  // reads.
  Slots events_[5];
  // Values given to running slots, made on first need and kept with the recycled timer.
  std::unique_ptr<Pending> pending_;
  // Where the manager lists the timer in use, so that taking it out needs no search; kNoSlot when
  // it is not listed.
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);
  size_t slot_ = kNoSlot;
};

}  // namespace hs
