#include "services/timer_clock.h"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "services/timer_manager.h"

namespace hs {

namespace {

// max(v, 0), with NaN as 0.
float NotNegative(float v) {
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
  return duration_ > 0 ? leftTime() / duration_ : 0.0f;
}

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
  if (complete && isUsing_ && !firingKill_) {
    FlagScope firing(firingKill_);
    Fire(mOnKill, mmOnKill);
  }
  if (isUsing_) {
    isUsing_ = false;
    Reset();
  }
  return *this;
}

#define HS_TIMER_SLOT(Name, slot)                  \
  TimerClock& TimerClock::Name(TimerCallBack cb) { \
    m##slot = std::move(cb);                       \
    return *this;                                  \
  }                                                \
  TimerClock& TimerClock::Name(Callback cb) {      \
    mm##slot = std::move(cb);                      \
    return *this;                                  \
  }
HS_TIMER_SLOT(OnStart, OnStart)
HS_TIMER_SLOT(OnUpdate, OnUpdate)
HS_TIMER_SLOT(OnComplete, OnComplete)
HS_TIMER_SLOT(OnEnd, OnEnd)
HS_TIMER_SLOT(OnKill, OnKill)
#undef HS_TIMER_SLOT

namespace {

// Runs the callback of a slot moved out of it, so that a callback that resets its timer (which
// empties the slot) does not destroy itself while it runs; it moves back unless the timer was
// reset or the slot given a new callback meanwhile. Moving, unlike copying, allocates nothing.
template <class Slot, class... A>
void RunFromSlot(Slot& slot, const uint32_t& resets, A&&... args) {
  struct Back {
    Slot& slot;
    const uint32_t& resets;
    uint32_t before;
    Slot run;
    ~Back() {
      if (resets == before && !slot) slot = std::move(run);
    }
  } back{slot, resets, resets, std::move(slot)};
  back.run(std::forward<A>(args)...);
}

}  // namespace

void TimerClock::Fire(TimerCallBack& withTimer, Callback& plain) {
  if (withTimer) {
    RunFromSlot(withTimer, resets_, shared_from_this());
  } else if (plain) {
    RunFromSlot(plain, resets_);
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
    isStarted_ = true;
    Fire(mOnStart, mmOnStart);
  }
  if (intervalUpdate_ == 0) {
    Fire(mOnUpdate, mmOnUpdate);
  } else {
    intervalUpdateTime_ += delta;
    if (intervalUpdateTime_ >= intervalUpdate_) {
      intervalUpdateTime_ -= intervalUpdate_;
      Fire(mOnUpdate, mmOnUpdate);
    }
  }
  if (time_ < duration_) return false;
  Fire(mOnComplete, mmOnComplete);
  if (looptimes_ != 0) {
    if (looptimes_ > 0) --looptimes_;
    time_ = NotNegative(time_ - duration_);
    return false;
  }
  Fire(mOnEnd, mmOnEnd);
  TimerManager::Kill(this, true);
  return true;
}

void TimerClock::Reset() {
  ++resets_;
  looptimes_ = 0;
  duration_ = 0;
  time_ = 0;
  timeScale_ = 1;
  intervalUpdate_ = 0;
  intervalUpdateTime_ = 0;
  isStarted_ = false;
  isIndependentUpdate_ = false;
  isPause = false;
  mOnStart = mOnUpdate = mOnComplete = mOnEnd = mOnKill = TimerCallBack();
  mmOnStart = mmOnUpdate = mmOnComplete = mmOnEnd = mmOnKill = nullptr;
}

}  // namespace hs
