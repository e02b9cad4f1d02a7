#include "services/timer_manager.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/script/call_batch.h"

namespace hs {

namespace {

struct TimerManagerState {
  int32_t id = 1;
  std::vector<TimerManager::Timer> usingTimers;
  std::deque<TimerManager::Timer> cacheTimers;
  bool inited = false;
  float timeScale = 1;
  bool isPlaying = true;
  // Timers that KillAll dropped, kept until the end of the pass: one of them may be the timer
  // whose callback called KillAll.
  std::vector<TimerManager::Timer> dropped;
  // The position the pass visits, where a timer that ends by itself is found at once.
  size_t visiting = 0;
};

constexpr size_t kPrefetchAhead = 8;

TimerManagerState& State() {
  return Runtime::Current().State<TimerManagerState>();
}

}  // namespace

TimerManager::Timer TimerManager::Get(float duration) {
  return GetTimer(duration);
}

TimerManager::Timer TimerManager::Get() {
  return GetTimer(2147483648.0f);
}

TimerManager::Timer TimerManager::Delay(float delay, TimerClock::Callback onComplete,
                                        bool isIndependentUpdate) {
  Timer t = GetTimer(delay);
  t->OnComplete(std::move(onComplete));
  t->SetUpdate(isIndependentUpdate);
  return t;
}

TimerManager::Timer TimerManager::GetTimer(float duration) {
  auto& s = State();
  if (!s.inited) {
    s.inited = true;
    Instance();
  }
  Timer t;
  if (s.cacheTimers.empty()) {
    ++s.id;
    t = std::make_shared<TimerClock>(s.id);
  } else {
    t = std::move(s.cacheTimers.front());
    s.cacheTimers.pop_front();
  }
  t->Start(duration);
  Add(t);
  return t;
}

void TimerManager::Add(Timer timer) {
  State().usingTimers.push_back(std::move(timer));
}

bool TimerManager::Remove(TimerClock* timer) {
  auto& s = State();
  auto& list = s.usingTimers;
  auto it = s.visiting < list.size() && list[s.visiting].get() == timer
                ? list.begin() + static_cast<std::ptrdiff_t>(s.visiting)
                : std::find_if(list.begin(), list.end(),
                               [timer](const Timer& t) { return t.get() == timer; });
  if (it == list.end()) return false;
  Timer keep = std::move(*it);
  list.erase(it);
  s.cacheTimers.push_back(std::move(keep));
  return true;
}

void TimerManager::Kill(TimerClock* timer, bool complete) {
  if (!timer) return;
  timer->Kill(complete);
  Remove(timer);
}

int32_t TimerManager::KillAll(bool complete) {
  auto& s = State();
  const auto count = static_cast<int32_t>(s.usingTimers.size());
  // The list is taken first, so kill callbacks that take or kill timers neither shift it under
  // the loop nor have their new timers forgotten with it.
  std::vector<Timer> stopping;
  stopping.swap(s.usingTimers);
  for (const Timer& t : stopping) t->Kill(complete);
  auto& dropped = s.dropped;
  dropped.insert(dropped.end(), std::make_move_iterator(stopping.begin()),
                 std::make_move_iterator(stopping.end()));
  return count;
}

int32_t TimerManager::id() {
  return State().id;
}
float TimerManager::timeScale() {
  return State().timeScale;
}
void TimerManager::set_timeScale(float scale) {
  State().timeScale = scale;
}
bool TimerManager::isPlaying() {
  return State().isPlaying;
}
void TimerManager::set_isPlaying(bool playing) {
  State().isPlaying = playing;
}
const std::vector<TimerManager::Timer>& TimerManager::usingTimers() {
  return State().usingTimers;
}
const std::deque<TimerManager::Timer>& TimerManager::cacheTimers() {
  return State().cacheTimers;
}
bool TimerManager::inited() {
  return State().inited;
}

void TimerManager::OnFrame() {
  if (instance() != this) return;
  auto& s = State();
  if (s.isPlaying && !s.usingTimers.empty()) {
    // Script callbacks of the pass share one traceback handler.
    script::CallBatch batch;
    const FrameTime& clock = Runtime::Current().player().time();
    const size_t visits = s.usingTimers.size();
    size_t& pos = s.visiting;
    pos = 0;
    for (size_t n = 0; n < visits && pos < s.usingTimers.size(); ++n) {
      TimerClock* t = s.usingTimers[pos].get();
      // The timers are apart in memory; fetching a few ahead hides the wait for each.
      if (pos + kPrefetchAhead < s.usingTimers.size())
        s.usingTimers[pos + kPrefetchAhead]->Prefetch();
      bool left = false;
      try {
        left = t->Advance(s.timeScale, clock);
      } catch (const std::exception& e) {
        // One failing callback does not hold up the other timers.
        Log::LogError(std::string("Unhandled error in a timer callback: ") + e.what());
      }
      if (!left) ++pos;
    }
    pos = 0;
  }
  s.dropped.clear();
}

}  // namespace hs
