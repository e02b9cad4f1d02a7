/*
 * Gives scripts the timers and the service that hands them out. A script gets a running timer from
 * Get or Delay and chains settings on it, because the setters return the same shared timer. Event
 * functions pass through HS_TIMER_EVENT to SetEvent, which asks TakesTimer about the function's
 * parameters and stores it as one of two callback types. The TimerManager bindings then cover what
 * concerns all timers, such as the common speed factor and the play switch.
 */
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
  // Puts the function on top of the stack, where the ">" option of lua_getinfo expects it. That
  // call pops it again, so the stack ends at the height it had.
  fn.Push(L);
  lua_Debug ar;
  lua_getinfo(L, ">u", &ar);  // pops the function
  // The "u" option filled both fields. function(t) has one parameter and gets the timer,
  // function() has none and does not, and function(...) counts as varargs and does. A function
  // defined with a colon counts its hidden self, so it receives the timer there.
  return ar.isvararg || ar.nparams > 0;
}

// Stores `fn` in the slot of one event: `set` is called with a TimerCallBack or a plain callback.
template <class Set>
Timer SetEvent(TimerClock& self, lua_State* L, const ScriptValue& fn, const char* name, Set set) {
  // Nil is refused as well, so a script cannot clear an event by passing nil. The message starts
  // with the event's name, since all five events share this code.
  if (!fn.IsFunction()) throw std::invalid_argument(std::string(name) + ": a function expected");
  // The choice is made once, when the function is stored, not each time the event fires. The two
  // As types differ, which is why `set` has to be a generic callable: the argument type picks the
  // matching overload of the event's setter.
  if (TakesTimer(L, fn)) {
    set(fn.As<TimerCallBack>());
  } else {
    set(fn.As<TimerClock::Callback>());
  }
  // Hands the script shared ownership of the same timer, so calls can be chained. This requires
  // that the timer is already owned by a shared_ptr.
  return self.shared_from_this();
}

// Expands to a Method call without its leading dot, so it is written after a dot in the chain
// below. Name serves both as the script name and as the C++ setter. The braced description has
// commas, which the preprocessor takes as argument separators, so it has to be received through
// __VA_ARGS__ and passed on whole. Capturing self by reference is enough because SetEvent calls
// the lambda before it returns.
#define HS_TIMER_EVENT(Name, ...)                                                            \
  Method(                                                                                    \
      #Name,                                                                                 \
      [](TimerClock& self, lua_State* L, ScriptValue fn) {                                   \
        return SetEvent(self, L, fn, #Name, [&self](auto cb) { self.Name(std::move(cb)); }); \
      },                                                                                     \
      __VA_ARGS__)

}  // namespace

void RegisterTimerBindings(script::ScriptDomain& d) {
  // The C++ setters return a TimerClock reference, and the lambdas turn it into a shared pointer
  // with shared_from_this. The script then holds an owning handle to the same timer, not a copy or
  // a bare reference.
  d.Class<TimerClock>("TimerClock",
                      "A frame-driven countdown timer with repetition, its own speed factor and "
                      "event callbacks, handed out by TimerManager.")
      .Property("id", &TimerClock::id, "The timer's id.")
      .Field("isPause", &TimerClock::isPause, "Set true to freeze the timer.")
      .Property("leftTime", &TimerClock::leftTime,
                "Seconds left in the current period, never negative.")
      .Property("leftTimeInt", &TimerClock::leftTimeInt,
                "leftTime rounded to the nearest whole number (halves to even).")
      .Property("leftRadio", &TimerClock::leftRadio,
                "From 1 at the start of a period down to 0; 0 without a period.")
      .Method(
          "Start",
          [](TimerClock& t, float newDuration) { return t.Start(newDuration).shared_from_this(); },
          {"Starts (again) with a period of `duration` seconds; returns the timer.", "duration"})
      .Method("ChangeDuration",
              [](TimerClock& t, float add) { return t.ChangeDuration(add).shared_from_this(); },
              {"Adds `add` seconds to the period (not below 0); returns the timer.", "add"})
      .Method(
          "ChangeTime",
          [](TimerClock& t, float add) { return t.ChangeTime(add).shared_from_this(); },
          {"Adds `add` seconds to the time elapsed in the period (not below 0); returns the timer.",
           "add"})
      .Method("SetTimeScale",
              [](TimerClock& t, float scale) { return t.SetTimeScale(scale).shared_from_this(); },
              {"Sets the timer's own speed factor (not below 0); returns the timer.", "scale"})
      .Method("SetUpdate",
              [](TimerClock& t, bool independent) {
                // Unscaled time keeps running while the game's time scale is 0, which suits timers
                // that must go on during a pause.
                return t.SetUpdate(independent).shared_from_this();
              },
              {"With true the timer runs on unscaled time; returns the timer.", "independent"})
      .Method("SetLoops",
              [](TimerClock& t, int32_t times) { return t.SetLoops(times).shared_from_this(); },
              {"Sets how many more periods follow the current one (negative: for ever); returns "
               "the timer.",
               "times"})
      .Method("SetIntervalUpdate",
              [](TimerClock& t, float interval) {
                // The interval spaces out the update events and leaves the period alone: a 10
                // second period with an interval of 0.5 still ends after 10 seconds.
                return t.SetIntervalUpdate(interval).shared_from_this();
              },
              {"Sets the seconds between update events (0: every frame); returns the timer.",
               "interval"})
      .Method("Kill",
              [](TimerClock& t, std::optional<bool> complete) {
                // Called without an argument, it stops the timer silently. This acts on the timer
                // itself and lets it be started again, whereas TimerManager.Kill below also gives
                // the timer back for reuse, after which a kept handle may stand for someone else's
                // timer.
                return t.Kill(complete.value_or(false)).shared_from_this();
              },
              {"Stops the timer in place, firing its kill event when complete and running; Start "
               "runs it again. Returns the timer.",
               "complete"})
      .HS_TIMER_EVENT(OnStart, {"Sets the function called on the timer's first frame: fn(timer) "
                                "or fn(); returns the timer.",
                                "fn"})
      .HS_TIMER_EVENT(OnUpdate, {"Sets the function called on each update event (every frame, or "
                                 "see SetIntervalUpdate): fn(timer) or fn(); returns the timer.",
                                 "fn"})
      .HS_TIMER_EVENT(OnComplete, {"Sets the function called each time a period ends: fn(timer) "
                                   "or fn(); returns the timer.",
                                   "fn"})
      .HS_TIMER_EVENT(OnEnd, {"Sets the function called when the last period has ended, before "
                              "the timer is recycled: fn(timer) or fn(); returns the timer.",
                              "fn"})
      .HS_TIMER_EVENT(OnKill, {"Sets the function called when the timer is killed with complete "
                               "while it runs: fn(timer) or fn(); returns the timer.",
                               "fn"})
      .Method("Reset", &TimerClock::Reset,
              "Every field back to its initial value except the id and the running flag.");

  // Both forms of Get share one name and differ by whether a duration is passed. The timeScale
  // setter takes a double so that its range check sees the script's number unchanged: 1e39 is
  // above the largest float, about 3.4e38, and would be out of range before the check if it were
  // narrowed first.
  d.Class<TimerManager, Component>("TimerManager",
                                   "The timer service: hands out running timers, advances them "
                                   "once per frame and recycles finished ones.")
      .StaticFunction("Get", [](float duration) { return TimerManager::Get(duration); },
                      {"A running timer with a period of `duration` seconds.", "duration"})
      .StaticFunction(
          "Get", [] { return TimerManager::Get(); },
          "A running timer of 2^31 seconds (in practice it never completes).")
      .StaticFunction("Delay",
                      [](float delay, TimerClock::Callback onComplete,
                         std::optional<bool> isIndependentUpdate) {
                        // The callback here has the plain type without parameters, so it is not
                        // given the timer even if it declares one. A script that needs the timer
                        // inside the callback can keep the returned handle or set OnComplete on a
                        // timer from Get.
                        return TimerManager::Delay(delay, std::move(onComplete),
                                                   isIndependentUpdate.value_or(false));
                      },
                      {"A timer that calls onComplete() after `delay` seconds (unscaled with "
                       "isIndependentUpdate).",
                       "delay, onComplete, isIndependentUpdate"})
      .StaticFunction("Kill",
                      [](const Timer& timer, std::optional<bool> complete) {
                        // The handle comes in as a shared pointer, so nil arrives as an empty one.
                        // Leaving out complete means no kill event.
                        TimerManager::Kill(timer, complete.value_or(false));
                      },
                      {"Stops the timer (firing its kill event when complete) and returns it to "
                       "the cache; nil is ignored.",
                       "timer, complete"})
      .StaticFunction("KillAll",
                      [](std::optional<bool> complete) {
                        // As with Kill, the kill events fire only when the script passes true; the
                        // count is returned either way.
                        return TimerManager::KillAll(complete.value_or(false));
                      },
                      {"Stops every timer in use and forgets them; returns how many.", "complete"})
      .StaticProperty(
          "Instance", [] { return TimerManager::Instance(); },
          "The service's component on the root object.")
      .StaticProperty(
          "id", [] { return TimerManager::id(); }, "The last id handed out.")
      .StaticProperty(
          "timeScale", [] { return TimerManager::timeScale(); },
          [](double scale) { TimerManager::set_timeScale(scale); },
          "Speed factor of every timer; setting NaN, a negative value or more than the largest "
          "float raises.")
      .StaticProperty(
          "isPlaying", [] { return TimerManager::isPlaying(); },
          [](bool playing) { TimerManager::set_isPlaying(playing); },
          "When false no timer advances.");
}

}  // namespace hs
