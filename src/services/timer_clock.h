// The timer service's timer and its callback type. Least types for now: the timer manager that
// hands out and advances timers comes with a later subsystem.
#pragma once

#include <memory>

#include "platform/core/named_callback.h"

namespace hs {

// A frame-driven countdown timer, handed out and recycled by the timer manager.
class TimerClock {
 public:
  int id() const { return id_; }

 private:
  int id_ = 0;
};

// Receives the timer whose event fired.
struct TimerCallBack : NamedCallback<void(std::shared_ptr<TimerClock>)> {
  using NamedCallback::NamedCallback;
};

}  // namespace hs
