#include "services/timer_manager.h"

#include <utility>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/script/call_batch.h"

namespace hs {

namespace {

using Timer = TimerManager::Timer;

// The timers in use are a list with holes: taking a timer out empties its slot (the timer knows
// which), and the holes are closed up in one stable sweep when no pass runs. So a frame in which
// many timers end costs in proportion to the list, not to its square. Every position below is a
// position in the list without its holes, as if each removal had closed its gap at once.
struct TimerManagerState {
  int32_t id = 1;
  std::vector<Timer> slots;
  size_t holes = 0;
  std::deque<Timer> cacheTimers;
  bool inited = false;
  float timeScale = 1;
  bool isPlaying = true;
  // Timers that KillAll dropped, kept until the end of the pass: one of them may be the timer
  // whose callback called KillAll.
  std::vector<Timer> dropped;

  // The pass: `position` counts the visits that kept their timer in place; the timer at that
  // position is found from the slot `cursor` by stepping over the holes and `ahead` more timers.
  // A removal before the cursor closes a gap behind the pass: one timer more to step over.
  bool passing = false;
  size_t position = 0;
  size_t cursor = 0;
  size_t ahead = 0;

  size_t InUse() const { return slots.size() - holes; }

  // The timer at the pass's position, or none past the end.
  TimerClock* AtPosition() {
    for (;;) {
      while (cursor < slots.size() && !slots[cursor]) ++cursor;
      if (cursor == slots.size()) return nullptr;
      if (ahead == 0) return slots[cursor].get();
      --ahead;
      ++cursor;
    }
  }
};

constexpr size_t kPrefetchAhead = 8;

TimerManagerState& State() {
  return Runtime::Current().State<TimerManagerState>();
}

// Once the service is in use, every entry looks the instance up: when the root object has been
// destroyed since, this remakes it with a fresh component, whose frames drive the timers again.
TimerManagerState& Served() {
  auto& s = State();
  if (s.inited) TimerManager::Instance();
  return s;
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
  s.inited = true;
  Instance();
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
  auto& s = State();
  timer->slot_ = s.slots.size();
  s.slots.push_back(std::move(timer));
}

bool TimerManager::Remove(TimerClock* timer) {
  auto& s = State();
  const size_t slot = timer->slot_;
  if (slot == TimerClock::kNoSlot) return false;
  timer->slot_ = TimerClock::kNoSlot;
  s.cacheTimers.push_back(std::move(s.slots[slot]));
  ++s.holes;
  if (s.passing) {
    if (slot < s.cursor) ++s.ahead;
  } else if (2 * s.holes > s.slots.size()) {
    // Kills outside a pass leave no more holes than timers.
    CloseHoles();
  }
  return true;
}

void TimerManager::CloseHoles() {
  auto& s = State();
  if (s.holes == 0 || s.passing) return;
  size_t to = 0;
  for (Timer& t : s.slots) {
    if (!t) continue;
    t->slot_ = to;
    s.slots[to++] = std::move(t);
  }
  s.slots.resize(to);
  s.holes = 0;
}

void TimerManager::Kill(TimerClock* timer, bool complete) {
  Served();
  KillTimer(timer, complete);
}

void TimerManager::KillTimer(TimerClock* timer, bool complete) {
  if (!timer) return;
  timer->Kill(complete);
  Remove(timer);
}

int32_t TimerManager::KillAll(bool complete) {
  auto& s = Served();
  const auto count = static_cast<int32_t>(s.InUse());
  // The list is taken first, so kill callbacks that take or kill timers neither shift it under
  // the loop nor have their new timers forgotten with it.
  std::vector<Timer> stopping;
  stopping.swap(s.slots);
  s.holes = 0;
  // The pass's position now counts into the list that starts empty here.
  s.cursor = 0;
  s.ahead = s.position;
  for (const Timer& t : stopping)
    if (t) t->slot_ = TimerClock::kNoSlot;
  for (const Timer& t : stopping)
    if (t) t->Kill(complete);
  auto& dropped = s.dropped;
  for (Timer& t : stopping)
    if (t) dropped.push_back(std::move(t));
  return count;
}

int32_t TimerManager::id() {
  return Served().id;
}
float TimerManager::timeScale() {
  return Served().timeScale;
}
void TimerManager::set_timeScale(double scale) {
  auto& s = Served();
  s.timeScale = CheckTimeScale("TimerManager.timeScale", scale);
}
bool TimerManager::isPlaying() {
  return Served().isPlaying;
}
void TimerManager::set_isPlaying(bool playing) {
  Served().isPlaying = playing;
}
std::vector<TimerManager::Timer> TimerManager::usingTimers() {
  std::vector<Timer> out;
  for (const Timer& t : State().slots)
    if (t) out.push_back(t);
  return out;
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
  // A pass does not run inside one of its own callbacks.
  if (s.passing) return;
  if (s.isPlaying && s.InUse() > 0) {
    // Script callbacks of the pass share one traceback handler.
    script::CallBatch batch;
    const FrameTime& clock = Runtime::Current().player().time();
    // As many visits as the list held timers when the pass began; the position advances only
    // past a timer that stays listed, since an ending timer's successor moves up into its place.
    const size_t visits = s.InUse();
    s.passing = true;
    s.position = 0;
    s.cursor = 0;
    s.ahead = 0;
    for (size_t n = 0; n < visits; ++n) {
      TimerClock* t = s.AtPosition();
      if (!t) break;
      // The timers are apart in memory; fetching a few ahead hides the wait for each.
      const size_t next = s.cursor + kPrefetchAhead;
      if (next < s.slots.size() && s.slots[next]) s.slots[next]->Prefetch();
      if (!t->Advance(s.timeScale, clock)) {
        ++s.position;
        ++s.ahead;
      }
    }
    s.passing = false;
  }
  CloseHoles();
  s.dropped.clear();
}

}  // namespace hs
