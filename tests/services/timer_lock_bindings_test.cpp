// The timer and lock services as a script sees them, frame by frame on the manual clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform_bindings.h"
#include "platform/script/bind.h"
#include "services/services_bindings.h"
#include "services/timer_manager.h"
#include "support/lua_prelude.h"
#include "support/script_test.h"

namespace hs {
namespace {

// Each test gets its own script domain with the services bound, runs Lua against it and compares
// the notes the script leaves with the frames they should fall in.
class TimerLockBindingsTest : public testing::ScriptTest {
 protected:
  TimerLockBindingsTest() {
    domain = std::make_shared<script::ScriptDomain>();
    domain->SetCheckStackBalance(true);
    // The script host's delegate table makes TimerCallBack from functions; the same convertor.
    domain->RegisterConvertor<TimerCallBack>(
        [](TimerCallBack::Function f) { return TimerCallBack(std::move(f)); });
    RegisterPlatformBindings(*domain);
    RegisterServicesBindings(*domain);
    Run(testing::kLuaPrelude);
    // The Lua side stamps a note with the frame count as it is made, so Log shows when a callback
    // ran and not only that it did.
    Run("log = {} function note(s) log[#log + 1] = Time.frameCount .. ':' .. s end");
  }
  // Hides the base method to make a quarter second the default step; 0.25 is exact in binary, so
  // two steps make 0.5 with no rounding.
  void Frames(int n, float dt = 0.25f) { RuntimeTest::Frames(n, dt); }
  std::string Log() {
    // Emptying the log here means a later call returns only the notes made since.
    Run("Joined = table.concat(log, ' ') log = {}");
    return domain->Global("Joined").As<std::string>();
  }
};

TEST_F(TimerLockBindingsTest, SettersChainAndTheParameterCountPicksTheCallbackForm) {
  Run(R"(
    t = TimerManager.Get(0.5):SetLoops(1):OnStart(function(timer) note('start ' .. timer.id) end)
        :OnUpdate(function() note('update') end)
        :OnComplete(function(timer) note('complete ' .. tostring(timer == t)) end)
        :OnEnd(function() note('end') end)
        :OnKill(function(...) note('kill ' .. select('#', ...)) end)
    cases({{t.id, 2}, {TimerManager.id, 2}, {t.leftTime, 0.5}, {t.leftTimeInt, 0},
           {t.leftRadio, 1}, {t.isPause, false},
           {TimerManager.Instance.gameObject.name, "RootManager"}})
  )");
  // With a period of 0.5 and one loop the timer completes in frame 2, starts over, completes again
  // in frame 4 and only then ends and is killed. The variadic OnKill function is given the timer,
  // hence the 1.
  Frames(4);
  EXPECT_EQ(Log(),
            "1:start 2 1:update 2:update 2:complete true 3:update 4:update 4:complete true 4:end "
            "4:kill 1");
  Run(R"(
    -- recycled: the same userdata comes back with the same id
    u = TimerManager.Get()
    cases({{u, t}, {u.id, 2}, {u.leftTimeInt, 2147483647}})
  )");
}

TEST_F(TimerLockBindingsTest, DelayKillAndTheManagerProperties) {
  Run(R"(
    d = TimerManager.Delay(0.5, function() note('delayed') end)
    k = TimerManager.Get(5):OnKill(function() note('killed') end)
    p = TimerManager.Get(5)
    p.isPause = true
  )");
  Frames(2);
  Run(R"(
    cases({{p.leftTime, 5}, {k.leftTime, 4.5}})
    TimerManager.Kill(k, true)
    TimerManager.Kill(nil, true)
    p:Kill()            -- stopped in place: no kill event, reset
    cases({{p.isPause, false}, {p.leftTime, 0}})
    TimerManager.timeScale = 2
    TimerManager.isPlaying = false
    cases({{TimerManager.timeScale, 2}, {TimerManager.isPlaying, false}})
    TimerManager.isPlaying = true
    q = TimerManager.Get(1)
    cases({{q, d}})      -- the delay ended first, so its timer is reused first
  )");
  // One frame adds 0.25 times the manager's scale of 2, which leaves 0.5 of q's period of 1.
  Frames(1);
  Run(R"(
    cases({{q.leftTime, 0.5}, {TimerManager.KillAll(), 2}})  -- p, stopped in place, is still listed
    fails('a function expected', function() q:OnStart(nil) end)
    fails("no overload of 'Get' takes (string", function() TimerManager.Get('x') end)
  )");
  EXPECT_EQ(Log(), "2:delayed 2:killed");
}

TEST_F(TimerLockBindingsTest, TimersOfADisposedScriptFallQuiet) {
  Run("TimerManager.Get():OnUpdate(function() end) TimerManager.Get(5):OnStart(function(t) end)");
  Frames(1);
  // The script goes away while the manager still holds both timers; the frames after it must
  // neither call into the closed domain nor log an error.
  domain.reset();
  Frames(3);
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  EXPECT_EQ(TimerManager::usingTimers().size(),
            2u);  // still running, only their callbacks are gone
}

TEST_F(TimerLockBindingsTest, ScriptErrorsRefusedScalesAndADestroyedRoot) {
  Run(R"(
    d = TimerManager.Delay(0.01, function() error('x') end)
    fails('TimerManager.timeScale must not be negative or NaN',
          function() TimerManager.timeScale = 0 / 0 end)
    fails('TimerManager.timeScale must not be negative or NaN',
          function() TimerManager.timeScale = -1 end)
    fails('TimerManager.timeScale must be finite and at most 3.4e38',
          function() TimerManager.timeScale = math.huge end)
    cases({{TimerManager.timeScale, 1}})
  )");
  Frames(100, 0.01f);
  // The delay fails in the first of the hundred frames and is not run again, so exactly one error
  // is logged.
  ASSERT_EQ(Errors().size(), 1u);
  Run(R"(
    cases({{TimerManager.Get(5), d}})  -- it ended and was recycled
    Destroy(GameObject.Find('RootManager'))
    TimerManager.Delay(0.02, function() note('delayed') end)
  )");
  // Two frames of 0.01 make up the delay of 0.02, which puts its note in frame 102, after the
  // hundred frames above.
  Frames(3, 0.01f);
  EXPECT_EQ(Log(), "102:delayed");
}

TEST_F(TimerLockBindingsTest, LocksOnBothClocks) {
  Run(R"(
    cases({{LockManager.TryLock('a', 1), true}, {LockManager.TryLock('a', 1), false},
           {LockManager.IsLock('never', 2), 0}})
    LockManager.Lock('u', 0.5, true)
    Time.timeScale = 0
  )");
  // With the time scale at 0 the unscaled lock of half a second runs out in these two frames,
  // while the scaled lock of one second does not move.
  Frames(2);
  Run(R"(
    cases({{LockManager.IsLock('a', 0), 1}, {LockManager.IsLock('u', 2), 0}})
    LockManager.AddTime('a', -1)
    cases({{LockManager.IsLock('a', 2), 0}, {LockManager.TryLock('a', 1, false), true}})
    LockManager.UnLock('a')
    cases({{LockManager.IsLock('a', 2), 0}})
    local info = LockInfo.new()
    info.lockName = 'x'
    cases({{info.lockName, 'x'}, {info.endtime, 0}, {info.isUnScaletime, false}})
  )");
}

}  // namespace
}  // namespace hs
