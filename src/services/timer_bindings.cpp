#include "services/timer_bindings.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/script/bind.h"
#include "services/timer_manager.h"

namespace hs {

namespace {

using script::ScriptValue;
using Timer = std::shared_ptr<TimerClock>;

// The same rule as for script methods: a function that declares a parameter (or takes varargs,
// as host functions do) receives the timer; one that declares none is a plain callback.
bool TakesTimer(lua_State* L, const ScriptValue& fn) {
  fn.Push(L);
  lua_Debug ar;
  lua_getinfo(L, ">u", &ar);  // pops the function
  return ar.isvararg || ar.nparams > 0;
}

// Stores `fn` in the slot of one event: `set` is called with a TimerCallBack or a plain callback.
template <class Set>
Timer SetEvent(TimerClock& self, lua_State* L, const ScriptValue& fn, const char* name, Set set) {
  if (!fn.IsFunction()) throw std::invalid_argument(std::string(name) + ": a function expected");
  if (TakesTimer(L, fn)) {
    set(fn.As<TimerCallBack>());
  } else {
    set(fn.As<TimerClock::Callback>());
  }
  return self.shared_from_this();
}

#define HS_TIMER_EVENT(Name)                                                             \
  Method(#Name, [](TimerClock& self, lua_State* L, ScriptValue fn) {                     \
    return SetEvent(self, L, fn, #Name, [&self](auto cb) { self.Name(std::move(cb)); }); \
  })

}  // namespace

void RegisterTimerBindings(script::ScriptDomain& d) {
  d.Class<TimerClock>("TimerClock")
      .Property("id", &TimerClock::id)
      .Field("isPause", &TimerClock::isPause)
      .Property("leftTime", &TimerClock::leftTime)
      .Property("leftTimeInt", &TimerClock::leftTimeInt)
      .Property("leftRadio", &TimerClock::leftRadio)
      .Method("Start", [](TimerClock& t,
                          float newDuration) { return t.Start(newDuration).shared_from_this(); })
      .Method("ChangeDuration",
              [](TimerClock& t, float add) { return t.ChangeDuration(add).shared_from_this(); })
      .Method("ChangeTime",
              [](TimerClock& t, float add) { return t.ChangeTime(add).shared_from_this(); })
      .Method("SetTimeScale",
              [](TimerClock& t, float scale) { return t.SetTimeScale(scale).shared_from_this(); })
      .Method("SetUpdate",
              [](TimerClock& t, bool independent) {
                return t.SetUpdate(independent).shared_from_this();
              })
      .Method("SetLoops",
              [](TimerClock& t, int32_t times) { return t.SetLoops(times).shared_from_this(); })
      .Method("SetIntervalUpdate",
              [](TimerClock& t, float interval) {
                return t.SetIntervalUpdate(interval).shared_from_this();
              })
      .Method("Kill",
              [](TimerClock& t, std::optional<bool> complete) {
                return t.Kill(complete.value_or(false)).shared_from_this();
              })
      .HS_TIMER_EVENT(OnStart)
      .HS_TIMER_EVENT(OnUpdate)
      .HS_TIMER_EVENT(OnComplete)
      .HS_TIMER_EVENT(OnEnd)
      .HS_TIMER_EVENT(OnKill)
      .Method("Reset", &TimerClock::Reset);

  d.Class<TimerManager, Component>("TimerManager")
      .StaticFunction("Get", [](float duration) { return TimerManager::Get(duration); })
      .StaticFunction("Get", [] { return TimerManager::Get(); })
      .StaticFunction("Delay",
                      [](float delay, TimerClock::Callback onComplete,
                         std::optional<bool> isIndependentUpdate) {
                        return TimerManager::Delay(delay, std::move(onComplete),
                                                   isIndependentUpdate.value_or(false));
                      })
      .StaticFunction("Kill",
                      [](const Timer& timer, std::optional<bool> complete) {
                        TimerManager::Kill(timer, complete.value_or(false));
                      })
      .StaticFunction("KillAll",
                      [](std::optional<bool> complete) {
                        return TimerManager::KillAll(complete.value_or(false));
                      })
      .StaticProperty("Instance", [] { return TimerManager::Instance(); })
      .StaticProperty("id", [] { return TimerManager::id(); })
      .StaticProperty(
          "timeScale", [] { return TimerManager::timeScale(); },
          [](double scale) { TimerManager::set_timeScale(scale); })
      .StaticProperty(
          "isPlaying", [] { return TimerManager::isPlaying(); },
          [](bool playing) { TimerManager::set_isPlaying(playing); });
}

}  // namespace hs
