/*
 * Moves one timer forward frame by frame and fires its events: start, update, complete, then end
 * and kill once no repeats are left. Setters, Reset and event firing share the `running_` bits, so
 * a slot whose callback is executing gets its new value through `pending_` only after that
 * callback returns. Stopping a timer also resets it, which leaves the object ready for another
 * Start. A shared_ptr must own the timer, because firing passes it to the callback.
 */
#include "services/timer_clock.h"

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "services/timer_manager.h"

namespace hs {

namespace {

// max(v, 0), with NaN as 0.
float NotNegative(float v) {
  // A comparison with NaN is false, so NaN takes the second branch; std::max(v, 0.0f) would return
  // it unchanged.
  return v > 0 ? v : 0.0f;
}

// Sets `flag` for the scope of an event, and clears it also when a callback throws.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

float TimerClock::leftTime() const {
  return NotNegative(duration_ - time_);
}

int32_t TimerClock::leftTimeInt() const {
  // The rounding mode is the default one, to nearest with halves to even.
  const float rounded = std::nearbyint(leftTime());
  // 2^31 (the period of Get()) does not fit: it saturates.
  if (rounded >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(rounded);
}

float TimerClock::leftRadio() const {
  // With a period of 10 and 4 elapsed this gives 6 / 10 = 0.6.
  return duration_ > 0 ? leftTime() / duration_ : 0.0f;
}

// Only the flag and the period change: on a timer already running, the elapsed time, repeats and
// callbacks carry over.
TimerClock& TimerClock::Start(float newDuration) {
  isUsing_ = true;
  duration_ = newDuration;
  return *this;
}

TimerClock& TimerClock::ChangeDuration(float addDuration) {
  duration_ = NotNegative(duration_ + addDuration);
  return *this;
}

TimerClock& TimerClock::ChangeTime(float addTime) {
  time_ = NotNegative(time_ + addTime);
  return *this;
}

TimerClock& TimerClock::SetTimeScale(float newTimeScale) {
  timeScale_ = NotNegative(newTimeScale);
  return *this;
}

TimerClock& TimerClock::SetUpdate(bool isIndependentUpdate) {
  isIndependentUpdate_ = isIndependentUpdate;
  return *this;
}

// Counts the repeats after the first period: 2 gives three completions, and a negative value
// repeats until the timer is killed.
TimerClock& TimerClock::SetLoops(int32_t times) {
  looptimes_ = times;
  return *this;
}

TimerClock& TimerClock::SetIntervalUpdate(float interval) {
  intervalUpdate_ = interval;
  intervalUpdateTime_ = 0;
  return *this;
}

TimerClock& TimerClock::Kill(bool complete) {
  // The event has to fire before Reset, which empties its slot.
  if (complete && isUsing_ && !firingKill_) {
    FlagScope firing(firingKill_);
    Fire(kKill);
  }
  // Tested again because the kill callback may itself have stopped the timer; a second Reset would
  // wipe what it set afterwards.
  if (isUsing_) {
    isUsing_ = false;
    Reset();
  }
  return *this;
}

// A held value may be an empty callback, as when Reset clears a running slot, so `set` and not the
// value tells whether one is waiting.
struct TimerClock::Pending {
  uint16_t set = 0;  // the slots with a value held here
  Slots values[5];
};

TimerClock::TimerClock(int32_t id) : id_(id) {}
TimerClock::~TimerClock() = default;

namespace {

template <class Slot, class S>
Slot& Form(S& slots) {
  if constexpr (std::is_same_v<Slot, TimerCallBack>)
    return slots.withTimer;
  else
    return slots.plain;
}

}  // namespace

template <class Slot>
void TimerClock::Assign(Event event, Slot value) {
  // For kComplete (2) the timer form has bit 4 and the plain form bit 5; ApplyPending gets the
  // event back as bit / 2 and the form as bit % 2.
  const unsigned bit = 2 * event + (std::is_same_v<Slot, TimerCallBack> ? 0 : 1);
  if (!(running_ & (1u << bit))) {
    Form<Slot>(events_[event]) = std::move(value);
    return;
  }
  if (!pending_) pending_ = std::make_unique<Pending>();
  pending_->set |= static_cast<uint16_t>(1u << bit);
  Form<Slot>(pending_->values[event]) = std::move(value);
}

void TimerClock::ApplyPending(unsigned bit) {
  pending_->set &= static_cast<uint16_t>(~(1u << bit));
  Slots& from = pending_->values[bit / 2];
  Slots& to = events_[bit / 2];
  if (bit % 2 == 0)
    to.withTimer = std::move(from.withTimer);
  else
    to.plain = std::move(from.plain);
}

// Setting one form leaves the other in place, and Fire prefers the form that receives the timer.
#define HS_TIMER_SLOT(Name, event)                 \
  TimerClock& TimerClock::Name(TimerCallBack cb) { \
    Assign(event, std::move(cb));                  \
    return *this;                                  \
  }                                                \
  TimerClock& TimerClock::Name(Callback cb) {      \
    Assign(event, std::move(cb));                  \
    return *this;                                  \
  }
HS_TIMER_SLOT(OnStart, kStart)
HS_TIMER_SLOT(OnUpdate, kUpdate)
HS_TIMER_SLOT(OnComplete, kComplete)
HS_TIMER_SLOT(OnEnd, kEnd)
HS_TIMER_SLOT(OnKill, kKill)
#undef HS_TIMER_SLOT

// Runs the callback where it is; the slot's bit keeps setters and Reset from destroying it until
// it returns, then what they gave it takes its place.
template <class Slot, class... A>
[[gnu::always_inline]] inline void TimerClock::Run(Slot& slot, unsigned bit, A&&... args) {
  // A destructor does the cleanup, so a callback that throws also frees its slot and gets its held
  // value applied before Fire logs the error.
  struct Done {
    TimerClock& t;
    unsigned bit;
    ~Done() {
      t.running_ &= static_cast<uint16_t>(~(1u << bit));
      if (t.pending_ && (t.pending_->set & (1u << bit))) t.ApplyPending(bit);
    }
  } done{*this, bit};
  running_ |= static_cast<uint16_t>(1u << bit);
  slot(std::forward<A>(args)...);
}

[[gnu::always_inline]] inline void TimerClock::Fire(Event event) {
  Slots& slots = events_[event];
  const unsigned bit = 2 * event;
  try {
    if (slots.withTimer && !(running_ & (1u << bit))) {
      // The temporary shared_ptr lasts until Run has finished, which keeps the timer alive even if
      // the callback drops the other references.
      Run(slots.withTimer, bit, shared_from_this());
    } else if (slots.plain && !(running_ & (2u << bit))) {
      Run(slots.plain, bit + 1);
    }
  } catch (const std::exception& e) {
    // Caught here, not by the pass: the rest of the step (a natural end's kill and recycling
    // above all) still runs, so a failing one-shot callback fails once.
    Log::LogError(std::string("Unhandled error in a timer callback: ") + e.what());
  }
}

bool TimerClock::Update(float global) {
  return Advance(global, Runtime::Current().player().time());
}

bool TimerClock::Advance(float global, const FrameTime& clock) {
  if (!isUsing_ || isPause) return false;
  const float delta =
      (isIndependentUpdate_ ? clock.unscaledDeltaTime : clock.deltaTime) * (timeScale_ * global);
  time_ += delta;
  if (!isStarted_) {
    // Set before the event, so that a start callback that kills the timer has its Reset stand.
    isStarted_ = true;
    Fire(kStart);
  }
  if (intervalUpdate_ == 0) {
    Fire(kUpdate);
  } else {
    intervalUpdateTime_ += delta;
    if (intervalUpdateTime_ >= intervalUpdate_) {
      // Keeps the remainder: an interval of 0.5 reached at 0.6 leaves 0.1. At most one update
      // fires per frame, and any further excess waits for later frames.
      intervalUpdateTime_ -= intervalUpdate_;
      Fire(kUpdate);
    }
  }
  // If a callback above killed the timer and set nothing anew, both values are 0 and control falls
  // through with empty slots: nothing more fires, and the true result tells the pass that the
  // timer left its place.
  if (time_ < duration_) return false;
  Fire(kComplete);
  if (looptimes_ != 0) {
    if (looptimes_ > 0) --looptimes_;
    // The excess counts towards the next period: 1.25 of 1 leaves 0.25. A frame completes one
    // period at most, so 2.5 of 1 leaves 1.5 and completes again next frame.
    time_ = NotNegative(time_ - duration_);
    return false;
  }
  Fire(kEnd);
  TimerManager::KillTimer(this, true);
  return true;
}

void TimerClock::Reset() {
  looptimes_ = 0;
  duration_ = 0;
  time_ = 0;
  timeScale_ = 1;
  intervalUpdate_ = 0;
  intervalUpdateTime_ = 0;
  isStarted_ = false;
  isIndependentUpdate_ = false;
  isPause = false;
  // Goes through Assign because Reset can run inside one of these callbacks. Clearing both forms
  // keeps a recycled timer from calling its previous user's callbacks.
  for (Event e : {kUpdate, kStart, kComplete, kEnd, kKill}) {
    Assign(e, TimerCallBack());
    Assign(e, Callback());
  }
}

}  // namespace hs
