/*
 * Exercises timers that a manager hands out, advances once per frame and takes back into a cache,
 * by comparing the sequence of events they fire. The fixture runs on a manual clock, and callbacks
 * append to one shared list stamped with the frame number, so expected strings check order and
 * timing together. Most tests pin single rules such as recycling, scaling, killing and failing
 * callbacks. The last runs the same scripted or pseudo-random scenario on a plain reference model
 * and on the manager and compares their logs. Tests that need a clean manager for a case call
 * Restart first.
 */
#include "services/timer_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/runtime_fixture.h"

namespace hs {
namespace {

using Timer = TimerManager::Timer;

// Records the events of timers as "<frame>:<label><event>", in order.
class TimerTest : public testing::RuntimeTest {
 protected:
  // A fresh runtime, for one case of a table.
  void Restart() {
    // The old runtime is destroyed before the new one is built. Assigning the make_unique result
    // alone would construct the second while the first still lived.
    rt = nullptr;
    rt = std::make_unique<Runtime>([] {
      RuntimeOptions o;
      o.clock = ClockMode::Manual;
      o.captureLog = true;
      return o;
    }());
    events.clear();
  }
  void Note(const std::string& what) {
    events.push_back(std::to_string(rt->player().time().frameCount) + ":" + what);
  }
  // Plain callbacks on every event of `t`, labelled.
  void Watch(const Timer& t, const std::string& label = "") {
    // The label is captured by value because the callbacks run after the argument is gone. Calling
    // Watch also replaces plain callbacks set earlier, so a test that wants its own for one event
    // sets it afterwards.
    t->OnStart([this, label] { Note(label + "start"); })
        .OnUpdate([this, label] { Note(label + "update"); })
        .OnComplete([this, label] { Note(label + "complete"); })
        .OnEnd([this, label] { Note(label + "end"); })
        .OnKill([this, label] { Note(label + "kill"); });
  }
  std::string Events() const {
    std::string out;
    for (const auto& e : events) out += (out.empty() ? "" : " ") + e;
    return out;
  }
  size_t CountOf(const std::string& what) const {
    size_t n = 0;
    for (const auto& e : events)
      if (e.substr(e.find(':') + 1) == what) ++n;
    return n;
  }
  static bool Cached(const Timer& t) {
    for (const auto& c : TimerManager::cacheTimers())
      if (c == t) return true;
    return false;
  }
  static bool InUse(const Timer& t) {
    for (const auto& u : TimerManager::usingTimers())
      if (u == t) return true;
    return false;
  }

  std::vector<std::string> events;
};

TEST_F(TimerTest, IdsStartAtTwoAndTimersAreRecycledFirstInFirstOut) {
  EXPECT_EQ(TimerManager::id(), 1);
  EXPECT_FALSE(TimerManager::inited());
  Timer a = TimerManager::Get(1);
  Timer b = TimerManager::Get();
  EXPECT_TRUE(TimerManager::inited());
  EXPECT_EQ(a->id(), 2);
  EXPECT_EQ(b->id(), 3);
  EXPECT_EQ(b->duration(), 2147483648.0f);
  EXPECT_TRUE(a->isUsing());
  EXPECT_EQ(TimerManager::Instance()->gameObject()->name(), "RootManager");

  a->SetLoops(3).SetTimeScale(2).SetIntervalUpdate(0.5f).SetUpdate(true).ChangeTime(0.25f);
  a->isPause = true;
  Watch(a);
  TimerManager::Kill(a, false);
  TimerManager::Kill(b, false);
  TimerManager::Kill(b, false);  // no longer in use: not cached twice
  ASSERT_EQ(TimerManager::cacheTimers().size(), 2u);
  EXPECT_TRUE(TimerManager::usingTimers().empty());
  // A cached timer is reset: every field at its initial value but the id.
  EXPECT_FALSE(a->isUsing());
  EXPECT_EQ(a->looptimes(), 0);
  EXPECT_EQ(a->duration(), 0);
  EXPECT_EQ(a->time(), 0);
  EXPECT_EQ(a->timeScale(), 1);
  EXPECT_EQ(a->intervalUpdate(), 0);
  EXPECT_FALSE(a->isIndependentUpdate());
  EXPECT_FALSE(a->isPause);

  Timer c = TimerManager::Get(5);
  Timer d = TimerManager::Get(6);
  Timer e = TimerManager::Get(7);
  EXPECT_EQ(c, a);  // first in, first out
  EXPECT_EQ(d, b);
  EXPECT_EQ(c->id(), 2);
  EXPECT_EQ(c->duration(), 5);
  EXPECT_EQ(e->id(), 4);
  EXPECT_EQ(TimerManager::id(), 4);
  Frames(1, 0.25f);
  EXPECT_EQ(Events(), "");  // the callbacks of the first owner went with the reset
}

TEST_F(TimerTest, EventsOfALoopingTimerComeInOrder) {
  Timer t = TimerManager::Get(0.5f);
  t->SetLoops(2);
  Watch(t);
  // Two loops mean three periods of two frames each: the count goes 2, 1, 0 and the completion
  // that finds 0 ends the timer. The seventh frame shows that a cached timer fires nothing more.
  Frames(7, 0.25f);
  EXPECT_EQ(Events(),
            "1:start 1:update 2:update 2:complete 3:update 4:update 4:complete 5:update "
            "6:update 6:complete 6:end 6:kill");
  EXPECT_TRUE(Cached(t));
  EXPECT_FALSE(InUse(t));
}

TEST_F(TimerTest, EdgeCasesOfOneTimer) {
  struct Case {
    const char* name;
    std::function<Timer()> make;
    bool watch;  // record every event, else only what `make` records
    int frames;
    float dt;
    std::string expected;
  };
  // The table stores functions, not timers, because Restart replaces the runtime before a case:
  // the timer has to be made afterwards.
  const std::vector<Case> cases = {
      {"a zero period ends in its first frame", [] { return TimerManager::Get(0); }, true, 2, 0.25f,
       "1:start 1:update 1:complete 1:end 1:kill"},
      {"Delay(0) too",
       [this] {
         return TimerManager::Delay(
             0, [this] { Note("delayed"); }, false);
       },
       false, 2, 0.25f, "1:delayed"},
      {"a frame longer than the period completes once per frame",
       [] {
         // One frame adds 0.25 to a period of 0.1, enough for two completions, yet a pass
         // completes a timer at most once and carries the rest over.
         auto t = TimerManager::Get(0.1f);
         t->SetLoops(-1);
         return t;
       },
       true, 3, 0.25f, "1:start 1:update 1:complete 2:update 2:complete 3:update 3:complete"},
      {"a negative time scale stores 0: start and updates, no time",
       [] {
         auto t = TimerManager::Get(0.25f);
         t->SetTimeScale(-1);
         return t;
       },
       true, 2, 0.25f, "1:start 1:update 2:update"},
      {"no time scale, no interval update",
       [] {
         // The interval clock advances by the scaled step too, so at scale 0 it never reaches 0.1
         // and the start event is the only one.
         auto t = TimerManager::Get(0.25f);
         t->SetTimeScale(-1).SetIntervalUpdate(0.1f);
         return t;
       },
       true, 3, 0.25f, "1:start"},
      {"a paused timer fires nothing",
       [] {
         auto t = TimerManager::Get(0);
         t->isPause = true;
         return t;
       },
       true, 3, 0.25f, ""},
      {"an interval longer than a frame fires every other frame",
       [] {
         auto t = TimerManager::Get(10);
         t->SetIntervalUpdate(0.5f);
         return t;
       },
       true, 5, 0.25f, "1:start 2:update 4:update"},
      {"a frame longer than the interval fires once",
       [] {
         auto t = TimerManager::Get(10);
         t->SetIntervalUpdate(0.1f);
         return t;
       },
       true, 2, 0.25f, "1:start 1:update 2:update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Timer t = c.make();
    if (c.watch) Watch(t);
    Frames(c.frames, c.dt);
    EXPECT_EQ(Events(), c.expected);
  }
}

TEST_F(TimerTest, LongFramesCarryTheExcessIntoTheNextPeriod) {
  Timer t = TimerManager::Get(0.1f);
  t->SetLoops(-1);
  // Follows the carried time through 0.15, 0.3, 0.45 and 0.6. Adding before subtracting matters:
  // the comparison is exact, and another order could round differently.
  float expected = 0;
  for (int i = 0; i < 4; ++i) {
    Frames(1, 0.25f);
    expected = expected + 0.25f - 0.1f;  // float arithmetic, as the timer does it
    EXPECT_EQ(t->time(), expected) << "frame " << i + 1;
  }
  EXPECT_EQ(t->looptimes(), -1);
}

TEST_F(TimerTest, IntervalUpdateAtSixtyFourFramesASecondFiresEveryThirtySecondFrame) {
  Timer t = TimerManager::Get(100);
  t->SetIntervalUpdate(0.5f).OnUpdate([this] { Note("u"); });
  // A step of 1/64 is exact in binary, so 32 of them add up to precisely 0.5; a step like 1/60
  // would round and could move an update by a frame.
  Frames(96, 1.0f / 64);
  EXPECT_EQ(Events(), "32:u 64:u 96:u");
}

TEST_F(TimerTest, ScalesAndTheUnscaledClock) {
  Timer scaled = TimerManager::Get(100);
  Timer independent = TimerManager::Get(100);
  independent->SetUpdate(true);
  Timer fast = TimerManager::Get(100);
  fast->SetTimeScale(2);
  Frames(1, 0.25f);
  EXPECT_EQ(scaled->time(), 0.25f);
  EXPECT_EQ(fast->time(), 0.5f);

  player().SetTimeScale(0);
  Frames(1, 0.25f);
  EXPECT_EQ(scaled->time(), 0.25f);
  EXPECT_EQ(independent->time(), 0.5f);

  player().SetTimeScale(1);
  TimerManager::set_timeScale(4);
  // The manager's scale multiplies on top of the timer's own: scaled gains 0.25 * 4 = 1 and fast
  // gains 0.25 * 2 * 4 = 2. It also applies to the independent timer, which goes from 0.5 to 1.5,
  // as the check after the pause shows.
  Frames(1, 0.25f);
  EXPECT_EQ(scaled->time(), 1.25f);
  EXPECT_EQ(fast->time(), 2.5f);

  TimerManager::set_isPlaying(false);
  Frames(2, 0.25f);
  EXPECT_EQ(scaled->time(), 1.25f);
  EXPECT_EQ(independent->time(), 1.5f);
}

TEST_F(TimerTest, LeftTimeRoundsHalvesToEven) {
  struct Case {
    float duration, time;
    float left;
    int leftInt;
    float radio;
  };
  // The halves 0.5, 1.5, 2.5 and 3.5 round to 0, 2, 2 and 4. Time past the duration leaves 0, a
  // zero duration gives a ratio of 0 instead of a division by zero, and 2147483648 is held at
  // 2147483647, the largest int.
  const Case cases[] = {
      {1, 0.5f, 0.5f, 0, 0.5f},
      {2, 0.5f, 1.5f, 2, 0.75f},
      {4, 1.5f, 2.5f, 2, 0.625f},
      {4, 0.5f, 3.5f, 4, 0.875f},
      {1, 3, 0, 0, 0},
      {0, 0, 0, 0, 0},
      {2147483648.0f, 0, 2147483648.0f, 2147483647, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.duration) + " " + std::to_string(c.time));
    Timer t = TimerManager::Get(c.duration);
    t->ChangeTime(c.time);
    EXPECT_EQ(t->leftTime(), c.left);
    EXPECT_EQ(t->leftTimeInt(), c.leftInt);
    EXPECT_EQ(t->leftRadio(), c.radio);
  }
}

TEST_F(TimerTest, SettersClampAndChain) {
  Timer t = TimerManager::Get(1);
  EXPECT_EQ(&t->ChangeDuration(-5), t.get());
  EXPECT_EQ(t->duration(), 0);
  t->ChangeTime(-1);
  EXPECT_EQ(t->time(), 0);
  t->ChangeDuration(2).ChangeTime(0.75f).SetLoops(-3);
  EXPECT_EQ(t->duration(), 2);
  EXPECT_EQ(t->time(), 0.75f);
  EXPECT_EQ(t->looptimes(), -3);
  t->SetIntervalUpdate(0.5f);
  Frames(1, 0.25f);
  EXPECT_EQ(t->intervalUpdateTime(), 0.25f);
  t->SetIntervalUpdate(0.5f);  // restarts the interval
  EXPECT_EQ(t->intervalUpdateTime(), 0);
}

TEST_F(TimerTest, KillInPlaceAndThroughTheManager) {
  Timer t = TimerManager::Get(1);
  Watch(t);
  t->Kill(true);
  EXPECT_EQ(Events(), "0:kill");
  EXPECT_FALSE(t->isUsing());
  EXPECT_TRUE(InUse(t));  // stopped in place, still listed
  t->Kill(true);          // not running: no callback
  TimerManager::Kill(t, true);
  EXPECT_EQ(Events(), "0:kill");
  EXPECT_TRUE(Cached(t));
  TimerManager::Kill(nullptr, true);  // ignored

  // Start runs a timer stopped in place from its reset values.
  Timer s = TimerManager::Get(1);
  // The cached timer is handed out again here, so s and t are the same object. Kill(false) clears
  // the time of 0.5 and the callbacks, which is why Watch follows it; Start then gives a period
  // that one frame fills.
  s->ChangeTime(0.5f).Kill(false);
  s->Start(0.25f);
  Watch(s);
  Frames(1, 0.25f);
  EXPECT_EQ(Events(), "0:kill 1:start 1:update 1:complete 1:end 1:kill");
}

TEST_F(TimerTest, KillAllStopsEveryTimerWithoutCachingThem) {
  std::vector<Timer> timers = {TimerManager::Get(1), TimerManager::Get(2), TimerManager::Get(3)};
  for (auto& t : timers) Watch(t);
  EXPECT_EQ(TimerManager::KillAll(false), 3);
  EXPECT_EQ(Events(), "");
  EXPECT_TRUE(TimerManager::usingTimers().empty());
  EXPECT_TRUE(TimerManager::cacheTimers().empty());
  for (auto& t : timers) EXPECT_FALSE(t->isUsing());

  Timer a = TimerManager::Get(1);
  Timer b = TimerManager::Get(1);
  Watch(a, "a");
  Watch(b, "b");
  EXPECT_EQ(TimerManager::KillAll(true), 2);
  EXPECT_EQ(Events(), "0:akill 0:bkill");
  EXPECT_EQ(TimerManager::Get(1)->id(), 7);  // nothing was cached: a new timer
}

TEST_F(TimerTest, TimerCallBackWinsOverThePlainCallback) {
  Timer t = TimerManager::Get(0);
  std::shared_ptr<TimerClock> seen;
  t->OnEnd(TimerCallBack([&](std::shared_ptr<TimerClock> timer) {
     seen = timer;
     Note("end with timer");
   })).OnEnd([this] { Note("plain end"); });
  Frames(1, 0.25f);
  EXPECT_EQ(Events(), "1:end with timer");
  EXPECT_EQ(seen, t);
}

TEST_F(TimerTest, CallbackThatReplacesItselfKeepsTheNewOne) {
  Timer t = TimerManager::Get(5);
  // It reads what it holds after replacing itself: it is not destroyed while it runs.
  t->OnUpdate([this, t, first = std::string("first")] {
    t->OnUpdate([this] { Note("second"); });
    Note(first);
  });
  Frames(3, 0.25f);
  EXPECT_EQ(Events(), "1:first 2:second 3:second");

  // Replaced and then reset from inside itself: the reset wins; given a callback after the
  // reset: that one stays.
  TimerManager::Kill(t, false);
  for (bool again : {false, true}) {
    events.clear();
    Timer r = TimerManager::Get(5);
    // Each round runs two frames after the three above, so the callback fires in frame 4 and then
    // in frame 6. Kill inside it clears the replacement just installed; in the second round Start
    // puts the timer back in use, and the callback given after it fires in frame 7.
    r->OnUpdate(TimerCallBack([this, again, name = std::string("old")](Timer self) {
      self->OnUpdate([this] { Note("replaced"); });
      self->Kill(false);
      if (again) self->Start(5).OnUpdate([this] { Note("after reset"); });
      Note(name);
    }));
    Frames(2, 0.25f);
    EXPECT_EQ(Events(), again ? "6:old 7:after reset" : "4:old");
  }
}

TEST_F(TimerTest, TimerThatKillsItselfFromItsCallbacks) {
  // From its start callback: reset at once, nothing else fires, cached in the same frame.
  Timer t = TimerManager::Get(5);
  Watch(t);
  t->OnStart([this, t] {
    Note("start");
    t->Kill(true);
  });
  Frames(1, 0.25f);
  EXPECT_EQ(Events(), "1:start 1:kill");
  EXPECT_TRUE(Cached(t));
  EXPECT_FALSE(InUse(t));
  // Its next owner gets it without the callback that was running when it was reset.
  EXPECT_EQ(TimerManager::Get(5), t);
  Frames(1, 0.25f);
  EXPECT_EQ(Events(), "1:start 1:kill");
  TimerManager::Kill(t, false);

  // A kill callback that kills its timer again through the manager fires once.
  events.clear();
  Timer k = TimerManager::Get(5);
  int kills = 0;
  // The inner Kill comes while the kill event is under way. It must not fire the event again, and
  // between the two calls the timer must enter the cache just once.
  k->OnKill([&, k] {
    ++kills;
    TimerManager::Kill(k, true);
  });
  TimerManager::Kill(k, true);
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(TimerManager::cacheTimers().size(), 1u);
  EXPECT_TRUE(Cached(k));

  // KillAll from a complete callback drops the running timer itself.
  Timer a = TimerManager::Get(0.25f);
  Timer b = TimerManager::Get(5);
  a->OnComplete([] { TimerManager::KillAll(false); });
  Watch(b, "b");
  Frames(2, 0.25f);
  EXPECT_FALSE(a->isUsing());
  EXPECT_FALSE(b->isUsing());
  EXPECT_TRUE(TimerManager::usingTimers().empty());
  EXPECT_EQ(Events(), "");  // b was after a: never visited
}

TEST_F(TimerTest, PassVisitsByPositionAsCallbacksChangeTheList) {
  Timer a = TimerManager::Get(5);
  Timer b = TimerManager::Get(5);
  Timer c = TimerManager::Get(5);
  Timer n;
  bool killC = false;
  Watch(c, "c");
  a->OnStart([&] {
    n = TimerManager::Get(5);
    Watch(n, "n");
  });
  b->OnUpdate([&] {
    Note("bupdate");
    if (killC) TimerManager::Kill(c, false);
    killC = false;
  });
  // A timer taken during the pass waits for the next frame: the pass visits as many timers as
  // the list held when it began.
  Frames(1, 0.25f);
  EXPECT_EQ(Events(), "1:bupdate 1:cstart 1:cupdate");
  events.clear();
  Frames(1, 0.25f);
  EXPECT_EQ(Events(), "2:bupdate 2:cupdate 2:nstart 2:nupdate");

  // A timer killed ahead of the position is not visited; the next one moves up and is.
  events.clear();
  killC = true;
  Frames(1, 0.25f);
  EXPECT_EQ(Events(), "3:bupdate 3:nupdate");

  // Killing a timer behind the position shifts the list under the pass: the timer after the
  // current one is skipped once.
  Timer d = TimerManager::Get(5);
  Watch(d, "d");
  n->OnUpdate([&] {
    Note("nupdate");
    TimerManager::Kill(a, false);
  });
  events.clear();
  Frames(1, 0.25f);
  EXPECT_EQ(Events(), "4:bupdate 4:nupdate");
  EXPECT_EQ(d->time(), 0);
  events.clear();
  Frames(1, 0.25f);
  EXPECT_EQ(Events(), "5:bupdate 5:nupdate 5:dstart 5:dupdate");
}

TEST_F(TimerTest, OnlyTheSingletonInstanceAdvancesTimers) {
  Timer t = TimerManager::Get(5);
  GameObject::Create("other")->AddComponent<TimerManager>();
  Frames(2, 0.25f);
  EXPECT_EQ(t->time(), 0.5f);
}

TEST_F(TimerTest, FailingCallbackIsLoggedAndTheOtherTimersGoOn) {
  Timer bad = TimerManager::Get(5);
  Timer good = TimerManager::Get(5);
  bad->OnUpdate([] { throw std::runtime_error("boom"); });
  Frames(2, 0.25f);
  EXPECT_EQ(good->time(), 0.5f);
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_EQ(Errors()[0], "Unhandled error in a timer callback: boom");
}

TEST_F(TimerTest, TimersOutliveTheirOwnerAfterKillAllInsideTheirCallback) {
  // Nothing but the manager holds the timer whose callback drops it.
  std::weak_ptr<TimerClock> weak;
  {
    // The block drops the test's own pointer, and the callback captures the weak pointer instead
    // of the timer. Capturing t would add an owner, and the test is about a timer that only the
    // manager holds.
    Timer t = TimerManager::Get(5);
    weak = t;
    t->OnUpdate([this, &weak] {
      TimerManager::KillAll(false);
      Note(weak.expired() ? "gone" : "alive");
    });
  }
  Frames(1, 0.25f);
  EXPECT_EQ(Events(), "1:alive");
  EXPECT_TRUE(weak.expired());  // let go at the end of the pass
}

TEST_F(TimerTest, FailingCallbackFailsOnceAndTheTimerEndsAsItWould) {
  const std::string names[] = {"start", "update", "complete", "end", "kill"};
  for (const std::string& failing : names) {
    SCOPED_TRACE(failing);
    Restart();
    Timer t = TimerManager::Get(0.25f);
    Timer other = TimerManager::Get(5);
    // Makes a callback that notes the event before it throws, so a failing event still appears in
    // the list. Both names are copied, since the callbacks are stored and run later.
    auto event = [&](const std::string& name) {
      return [this, name, failing] {
        Note(name);
        if (name == failing) throw std::runtime_error(name + " failed");
      };
    };
    t->OnStart(event("start"))
        .OnUpdate(event("update"))
        .OnComplete(event("complete"))
        .OnEnd(event("end"))
        .OnKill(event("kill"));
    Frames(4, 0.25f);
    // Wherever the failure strikes, the remaining events follow in order, one error is logged and
    // the timer is cached. The other timer, visited after it, still collects four steps of 0.25.
    EXPECT_EQ(Events(), "1:start 1:update 1:complete 1:end 1:kill");
    EXPECT_EQ(Errors(), std::vector<std::string>{"Unhandled error in a timer callback: " + failing +
                                                 " failed"});
    EXPECT_TRUE(Cached(t));
    EXPECT_FALSE(InUse(t));
    EXPECT_EQ(other->time(), 1.0f);
  }

  // Outside the pass too: the kills finish and the errors are logged, not thrown.
  Restart();
  Timer a = TimerManager::Get(5);
  Timer b = TimerManager::Get(5);
  Timer c = TimerManager::Get(5);
  for (const Timer& t : {a, b, c}) t->OnKill([] { throw std::runtime_error("kill failed"); });
  EXPECT_NO_THROW(TimerManager::Kill(a, true));
  EXPECT_TRUE(Cached(a));
  EXPECT_FALSE(a->isUsing());
  // One error comes from Kill and one from each of the two timers stopped here; a throwing kill
  // callback does not keep the later timer from being stopped.
  EXPECT_EQ(TimerManager::KillAll(true), 2);
  EXPECT_FALSE(b->isUsing());
  EXPECT_FALSE(c->isUsing());
  EXPECT_EQ(Errors().size(), 3u);
}

TEST_F(TimerTest, GlobalTimeScaleRefusesWhatTheEngineTimeScaleRefuses) {
  const double inf = std::numeric_limits<double>::infinity();
  // Kept as doubles so that 1e39, which is beyond the range of float, reaches the setter as it is.
  // The accepted 1e-45 is stored as the nearest float, hence the cast in the last check.
  const double values[] = {
      std::nan(""), -1, -inf, inf, 1e39, 0, -0.0, 2.5, 1e-45, std::numeric_limits<float>::max()};
  for (double v : values) {
    SCOPED_TRACE(v);
    auto refusal = [](auto set) {
      try {
        set();
      } catch (const std::invalid_argument& e) {
        return std::string(e.what());
      }
      return std::string();
    };
    std::string engine = refusal([&] { player().SetTimeScale(v); });
    const float before = TimerManager::timeScale();
    const std::string ours = refusal([&] { TimerManager::set_timeScale(v); });
    if (const size_t at = engine.find("Time.timeScale"); at != std::string::npos)
      engine.replace(at, 14, "TimerManager.timeScale");
    EXPECT_EQ(ours, engine);
    // NaN needs its own test, as both comparisons are false for it. A refused value must leave the
    // previous scale in place, and -0.0 counts as accepted because it is not below 0.
    const bool refused = std::isnan(v) || v < 0 || v > std::numeric_limits<float>::max();
    EXPECT_EQ(!ours.empty(), refused);
    EXPECT_EQ(TimerManager::timeScale(), refused ? before : static_cast<float>(v));
  }
}

TEST_F(TimerTest, EveryEntryRemakesADestroyedRootObject) {
  // Before the first hand-out nothing is made.
  TimerManager::id();
  TimerManager::set_timeScale(1);
  EXPECT_EQ(GameObject::Find("RootManager"), nullptr);

  const std::vector<std::pair<const char*, std::function<void()>>> entries = {
      {"Get", [] { TimerManager::Get(5); }},
      {"Delay",
       [] {
         TimerManager::Delay(
             5, [] {}, false);
       }},
      {"Kill", [] { TimerManager::Kill(nullptr, false); }},
      {"KillAll", [] { TimerManager::KillAll(false); }},
      {"id", [] { TimerManager::id(); }},
      {"timeScale", [] { TimerManager::timeScale(); }},
      {"set_timeScale", [] { TimerManager::set_timeScale(1); }},
      {"isPlaying", [] { TimerManager::isPlaying(); }},
      {"set_isPlaying", [] { TimerManager::set_isPlaying(true); }},
  };
  for (const auto& [name, entry] : entries) {
    SCOPED_TRACE(name);
    Restart();
    Timer running = TimerManager::Get(5);
    Destroy(GameObject::Find("RootManager"));
    // The running timer stays listed although the object that advances it is gone; the frame
    // passes without moving it.
    Frames(1, 0.25f);
    EXPECT_EQ(running->time(), 0);  // no instance, no pass
    entry();
    GameObject* root = GameObject::Find("RootManager");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetComponent<TimerManager>(), TimerManager::Instance());
    Frames(1, 0.25f);
    // KillAll is the entry that stops the running timer, so its time stays 0. After the others the
    // new instance picks the old list up and adds one step.
    EXPECT_EQ(running->time(), running->isUsing() ? 0.25f : 0.0f);
  }

  // As a script would: the new delay fires.
  Restart();
  TimerManager::Get(5);
  Destroy(GameObject::Find("RootManager"));
  TimerManager::Delay(
      0.25f, [this] { Note("delayed"); }, false);
  Frames(2, 0.25f);
  EXPECT_EQ(Events(), "1:delayed");
}

// The timer algorithms in their plainest form, as a reference for the manager's own: one list,
// from which a timer is erased where it is found, walked by position.
class ReferenceTimers {
 public:
  // watched stands for the callbacks a timer holds: Get sets it and a reset clears it, so a timer
  // stopped and then restarted by Start runs without events. firingKill marks a kill event under
  // way.
  struct Clock {
    int id;
    float duration = 0, time = 0;
    int loops = 0;
    bool isUsing = false, started = false, firingKill = false, watched = false;
  };
  std::function<void(int id, const char* event)> hook;

  int Get(float duration, int loops) {
    Clock* t;
    if (cache_.empty()) {
      ++lastId_;
      all_.push_back(Clock{lastId_});
      t = &all_.back();
    } else {
      t = cache_.front();
      cache_.pop_front();
    }
    t->isUsing = true;
    t->duration = duration;
    t->loops = loops;
    t->watched = true;
    using_.push_back(t);
    return t->id;
  }
  void Kill(int id, bool complete) { KillAndRemove(At(id), complete); }
  void Halt(int id, bool complete) { KillInPlace(At(id), complete); }
  int KillAll(bool complete) {
    // Moving the list out first lets kill callbacks change using_ meanwhile: a timer taken in one
    // joins the new list and is not stopped, and a Kill of one being stopped finds it unlisted and
    // does not cache it.
    std::vector<Clock*> stopping;
    stopping.swap(using_);
    for (Clock* t : stopping) KillInPlace(t, complete);
    return static_cast<int>(stopping.size());
  }
  void Start(int id, float duration) {
    At(id)->isUsing = true;
    At(id)->duration = duration;
  }
  // visits fixes how many timers a pass looks at, and pos stays put when Update reports a removal,
  // because the next timer has moved into the place. Example with timers 2 to 8: 2 ends, leaving 3
  // at position 0 and 4 at 1. If 4 now kills 3 and runs on, the pass moves to position 2, which
  // holds 6, so 5 waits for the next frame.
  void Pass(float dt) {
    const size_t visits = using_.size();
    size_t pos = 0;
    for (size_t n = 0; n < visits && pos < using_.size(); ++n)
      if (!Update(using_[pos], dt)) ++pos;
  }
  int LastId() const { return lastId_; }
  std::string Snapshot() const {
    std::string out = "using";
    for (const Clock* t : using_) out += " " + std::to_string(t->id);
    out += " | cache";
    for (const Clock* t : cache_) out += " " + std::to_string(t->id);
    for (const Clock& t : all_)
      out += " | " + std::to_string(t.id) + (t.isUsing ? " on " : " off ") +
             std::to_string(t.time) + "/" + std::to_string(t.duration);
    return out;
  }

 private:
  // Ids start at 2 and go up by one for each timer made, so the index is id - 2. The caller makes
  // sure the id exists; RunScenario compares it with LastId first.
  Clock* At(int id) { return &all_[static_cast<size_t>(id - 2)]; }
  void Fire(Clock* t, const char* event) {
    if (t->watched) hook(t->id, event);
  }
  void KillInPlace(Clock* t, bool complete) {
    // The guard stops a kill callback that kills its own timer from firing again. isUsing is
    // tested a second time below because the callback may already have reset the timer.
    if (complete && t->isUsing && !t->firingKill) {
      t->firingKill = true;
      Fire(t, "kill");
      t->firingKill = false;
    }
    if (t->isUsing) {
      // Everything but the id and the guard of a kill callback under way.
      *t = Clock{t->id, 0, 0, 0, false, false, t->firingKill, false};
    }
  }
  void KillAndRemove(Clock* t, bool complete) {
    KillInPlace(t, complete);
    // The search comes after the kill callback, which may have changed the list. A timer that is
    // not found was removed already, and returning here keeps it from entering the cache twice.
    auto it = std::find(using_.begin(), using_.end(), t);
    if (it == using_.end()) return;
    using_.erase(it);
    cache_.push_back(t);
  }
  // Returns true when the timer ran to its end and false when the pass should move on. Nothing
  // here tests for a reset by the timer's own callback: a reset sets time, duration and loops to
  // 0, so 0 < 0 fails, the remaining Fire calls stay silent as watched is false, and KillAndRemove
  // takes the timer out in the same frame.
  bool Update(Clock* t, float dt) {
    if (!t->isUsing) return false;
    t->time += dt;
    if (!t->started) {
      t->started = true;
      Fire(t, "start");
    }
    Fire(t, "update");
    if (t->time < t->duration) return false;
    Fire(t, "complete");
    if (t->loops != 0) {
      if (t->loops > 0) --t->loops;
      // A complete callback may have raised the duration through Start: with time 0.25 and a new
      // duration of 1 the difference is -0.75, and the clamp stores 0.
      t->time = std::max(t->time - t->duration, 0.0f);
      return false;
    }
    Fire(t, "end");
    KillAndRemove(t, true);
    return true;
  }

  int lastId_ = 1;
  std::deque<Clock> all_;  // by id; a deque keeps them in place as it grows
  std::vector<Clock*> using_;
  std::deque<Clock*> cache_;
};

// The manager behind the reference's interface, with every event of its timers hooked.
class ManagerTimers {
 public:
  ManagerTimers(Player& player) : player_(player) {}
  std::function<void(int id, const char* event)> hook;

  int Get(float duration, int loops) {
    Timer t = TimerManager::Get(duration);
    const int id = t->id();
    // This pointer keeps a timer visible to Snapshot even after KillAll has dropped it from both
    // lists. The callbacks are set on each Get because a reset removed those of the previous use.
    all_[id] = t;
    t->SetLoops(loops)
        .OnStart([this, id] { hook(id, "start"); })
        .OnUpdate([this, id] { hook(id, "update"); })
        .OnComplete([this, id] { hook(id, "complete"); })
        .OnEnd([this, id] { hook(id, "end"); })
        .OnKill([this, id] { hook(id, "kill"); });
    return id;
  }
  void Kill(int id, bool complete) { TimerManager::Kill(all_.at(id), complete); }
  void Halt(int id, bool complete) { all_.at(id)->Kill(complete); }
  int KillAll(bool complete) { return TimerManager::KillAll(complete); }
  void Start(int id, float duration) { all_.at(id)->Start(duration); }
  void Pass(float dt) { player_.Step(dt); }
  int LastId() const { return TimerManager::id(); }
  std::string Snapshot() const {
    std::string out = "using";
    for (const Timer& t : TimerManager::usingTimers()) out += " " + std::to_string(t->id());
    out += " | cache";
    for (const Timer& t : TimerManager::cacheTimers()) out += " " + std::to_string(t->id());
    for (const auto& [id, t] : all_)
      out += " | " + std::to_string(id) + (t->isUsing() ? " on " : " off ") +
             std::to_string(t->time()) + "/" + std::to_string(t->duration());
    return out;
  }

 private:
  Player& player_;
  std::map<int, Timer> all_;
};

// What a callback (or the script between frames) does to the timers.
struct Action {
  // kKill goes through the manager, which removes and caches the timer; kHalt stops it in place.
  // The field order matters to the brace initialisers below, which fill the members by position.
  enum Kind { kNone, kGet, kKill, kHalt, kKillAll, kStart } kind = kNone;
  int target = 0;  // a timer id
  bool complete = false;
  float duration = 0;
  int loops = 0;
};

// Decides the action of the `index`-th event (an event of `id` in `frame`); between frames, with
// id 0 and event "between".
using Decide =
    std::function<Action(int index, int frame, int id, const std::string& event, int lastId)>;

// Runs a scenario on one implementation; its log holds the events and a snapshot after each frame.
template <class Timers>
std::vector<std::string> RunScenario(Timers& timers, const std::vector<Action>& setup,
                                     const Decide& decide, int frames) {
  std::vector<std::string> log;
  int frame = 0;
  int index = 0;
  std::function<void(const Action&)> act = [&](const Action& a) {
    switch (a.kind) {
      case Action::kNone:
        break;
      case Action::kGet:
        timers.Get(a.duration, a.loops);
        break;
      case Action::kKill:
        if (a.target <= timers.LastId()) timers.Kill(a.target, a.complete);
        break;
      case Action::kHalt:
        if (a.target <= timers.LastId()) timers.Halt(a.target, a.complete);
        break;
      case Action::kKillAll:
        log.push_back("killed " + std::to_string(timers.KillAll(a.complete)));
        break;
      case Action::kStart:
        if (a.target <= timers.LastId()) timers.Start(a.target, a.duration);
        break;
    }
  };
  // Hook and act call each other through the timers, so one action can trigger an event whose
  // decision is another action nested inside it. The running index numbers the decisions: both
  // implementations get the same ones as long as their events agree, and a first difference can
  // spread into the rest of the log. The hook refers to locals, so the timers must not run after
  // the function returns.
  timers.hook = [&](int id, const char* event) {
    log.push_back(std::to_string(frame) + ":" + std::to_string(id) + ":" + event);
    act(decide(index++, frame, id, event, timers.LastId()));
  };
  for (const Action& a : setup) act(a);
  for (frame = 1; frame <= frames; ++frame) {
    timers.Pass(0.25f);
    for (int k = 0; k < 2; ++k) act(decide(index++, frame, 0, "between", timers.LastId()));
    log.push_back(timers.Snapshot());
  }
  return log;
}

uint64_t Mix(uint64_t x) {
  // Depends on nothing but x, and unsigned overflow wraps, so a seed gives the same decisions on
  // each run and for both implementations.
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Any action now and then, on any timer made so far.
Decide Random(uint64_t seed) {
  return [seed](int index, int, int, const std::string&, int lastId) {
    const uint64_t h = Mix(seed * 1000003 + static_cast<uint64_t>(index));
    Action a;
    // Picks an id between 2 and lastId: with lastId 8 the remainder is 0 to 6. Before any timer
    // exists it yields 2, which RunScenario ignores as above LastId.
    a.target = 2 + static_cast<int>((h >> 8) % static_cast<uint64_t>(std::max(lastId - 1, 1)));
    a.complete = (h >> 20) & 1;
    a.duration = 0.25f * static_cast<float>((h >> 24) % 5);
    const int loops[] = {0, 0, 1, 2, -1};
    a.loops = loops[(h >> 32) % 5];
    // Seven of the 24 remainders can lead to an action; KillAll needs a second draw of one in
    // four. Once id 40 exists, no more timers are taken, not even cached ones.
    switch (h % 24) {
      case 0:
      case 1:
        if (lastId < 40) a.kind = Action::kGet;
        break;
      case 2:
      case 3:
        a.kind = Action::kKill;
        break;
      case 4:
        a.kind = Action::kHalt;
        break;
      case 5:
        a.kind = Action::kStart;
        break;
      case 6:
        if ((h >> 40) % 4 == 0) a.kind = Action::kKillAll;
        break;
    }
    return a;
  };
}

// One action at one event of one timer.
Decide At(int frame, int id, std::string event, Action action) {
  // Matches each time the event recurs in that frame. "between" is asked twice per frame, so its
  // action must bear repeating, as Start with the same duration does.
  return [=](int, int f, int i, const std::string& e, int) {
    return f == frame && i == id && e == event ? action : Action{};
  };
}

Decide Both(Decide a, Decide b) {
  return [=](int index, int frame, int id, const std::string& event, int lastId) {
    Action first = a(index, frame, id, event, lastId);
    return first.kind != Action::kNone ? first : b(index, frame, id, event, lastId);
  };
}

TEST_F(TimerTest, PassMatchesTheReferenceAlgorithm) {
  auto get = [](float duration, int loops = 0) {
    return Action{Action::kGet, 0, false, duration, loops};
  };
  auto kill = [](int id, bool complete = true) { return Action{Action::kKill, id, complete}; };
  const std::vector<Action> five = {get(0.25f), get(0.25f), get(0.25f), get(0.25f), get(0.25f)};
  // On a fresh manager the ids follow the order here, from 2 up: 3 has a period of 1, 4 runs 0.5
  // with one loop and 8 repeats 0.75 without end. The cases below address timers by these ids.
  const std::vector<Action> mixed = {get(0.25f), get(1),     get(0.5f, 1),  get(0.25f),
                                     get(5),     get(0.25f), get(0.75f, -1)};
  struct Case {
    std::string name;
    std::vector<Action> setup;
    Decide decide;
    int frames;
  };
  std::vector<Case> cases = {
      {"all end in one frame", five, At(0, 0, "", {}), 3},
      {"an ending timer kills an earlier one", five, At(1, 4, "complete", kill(2)), 3},
      {"an ending timer kills a later one", five, At(1, 3, "end", kill(5, false)), 3},
      {"a kill behind the position skips the next timer", mixed, At(1, 4, "update", kill(3)), 4},
      {"timers taken after removals are visited in the same pass", mixed,
       Both(At(1, 2, "end", get(0)), At(1, 3, "update", kill(6))), 4},
      {"KillAll in the middle, new timers from its kill callbacks", mixed,
       Both(At(2, 5, "update", Action{Action::kKillAll, 0, true}), At(2, 6, "kill", get(0.25f, 1))),
       4},
      {"a timer killed and handed out again inside its own callback", mixed,
       Both(At(1, 3, "start", kill(3)), At(1, 3, "kill", get(0.5f))), 4},
      {"stopped in place, started again", mixed,
       Both(At(1, 5, "update", Action{Action::kHalt, 5, true}),
            At(1, 0, "between", Action{Action::kStart, 5, false, 0.5f})),
       4},
  };
  for (uint64_t seed = 1; seed <= 300; ++seed)
    cases.push_back({"random " + std::to_string(seed), mixed, Random(seed), 8});

  size_t logged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The manager must start with empty lists and ids from 2, as the new reference does, or the
    // two logs could not agree.
    Restart();
    ReferenceTimers reference;
    ManagerTimers manager(player());
    const std::vector<std::string> expected = RunScenario(reference, c.setup, c.decide, c.frames);
    const std::vector<std::string> got = RunScenario(manager, c.setup, c.decide, c.frames);
    EXPECT_EQ(got, expected);
    if (got != expected) break;
    logged += expected.size();
  }
  EXPECT_GT(logged, 10000u);  // the random cases do reach the callbacks
}

}  // namespace
}  // namespace hs
