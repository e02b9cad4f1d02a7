#include "services/timer_manager.h"

#include <gtest/gtest.h>

#include <functional>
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
  void Note(const std::string& what) {
    events.push_back(std::to_string(rt->player().time().frameCount) + ":" + what);
  }
  // Plain callbacks on every event of `t`, labelled.
  void Watch(const Timer& t, const std::string& label = "") {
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
    rt = nullptr;
    rt = std::make_unique<Runtime>([] {
      RuntimeOptions o;
      o.clock = ClockMode::Manual;
      o.captureLog = true;
      return o;
    }());
    events.clear();
    Timer t = c.make();
    if (c.watch) Watch(t);
    Frames(c.frames, c.dt);
    EXPECT_EQ(Events(), c.expected);
  }
}

TEST_F(TimerTest, LongFramesCarryTheExcessIntoTheNextPeriod) {
  Timer t = TimerManager::Get(0.1f);
  t->SetLoops(-1);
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

}  // namespace
}  // namespace hs
