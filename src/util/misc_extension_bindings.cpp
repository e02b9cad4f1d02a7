/*
 * Registers the small helpers as classes of the script domain. Static functions and properties are
 * wrapped in lambdas, while the instance members of Stopwatch are bound by member pointer. For
 * timing, a script function arrives as a ScriptValue, is checked and wrapped by Action, and then
 * runs through StopwatchExtension. A null stopwatch or an action that is not a function raises
 * std::invalid_argument before the timing starts.
 */
#include "util/misc_extension_bindings.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "platform/script/bind.h"
#include "util/editor_extension.h"
#include "util/formula_extension.h"
#include "util/stopwatch.h"
#include "util/stopwatch_extension.h"

namespace hs {

namespace {

using script::ScriptValue;

// Turns the pointer from the script call into the reference that GetMethodUseTime takes, refusing
// null before it could be dereferenced.
Stopwatch& Need(Stopwatch* stopwatch) {
  if (!stopwatch) throw std::invalid_argument("GetMethodUseTime: the stopwatch is nil");
  return *stopwatch;
}

// The action as a call of the script value with the given arguments.
template <class... A>
std::function<void()> Action(const ScriptValue& action, A... args) {
  if (!action.IsFunction()) throw std::invalid_argument("GetMethodUseTime: a function expected");
  // Captures by value: `action` is a reference and `args` are locals of this call, so the returned
  // function keeps its own copies of them.
  return [action, args...] { action.Call<void>(args...); };
}

}  // namespace

void RegisterMiscExtensionBindings(script::ScriptDomain& d) {
  d.Class<FormulaExtension>("FormulaExtension")
      .StaticFunction("Formula", [](std::string_view expression) {
        return FormulaExtension::Formula(expression);
      });

  d.Class<Stopwatch>("Stopwatch")
      .Constructor<>()
      .StaticFunction(
          "StartNew",
          [] {
            // StartNew returns by value, so the running stopwatch is moved into shared ownership;
            // its start time moves with it and the measurement goes on unbroken.
            return script::Owned<Stopwatch>{std::make_shared<Stopwatch>(Stopwatch::StartNew())};
          })
      .Method("Start", &Stopwatch::Start)
      .Method("Stop", &Stopwatch::Stop)
      .Method("Reset", &Stopwatch::Reset)
      .Method("Restart", &Stopwatch::Restart)
      .Property("IsRunning", &Stopwatch::IsRunning)
      .Property("ElapsedMilliseconds", &Stopwatch::ElapsedMilliseconds);

  // The forms with one and two arguments hand them to the action.
  d.Class<StopwatchExtension>("StopwatchExtension")
      .StaticFunction("GetMethodUseTime",
                      [](Stopwatch* stopwatch, ScriptValue action) {
                        // Action has already bound the script's arguments, so the template's own
                        // argument pack is empty here and in the two longer forms, which share
                        // this name and differ in their number of arguments.
                        StopwatchExtension::GetMethodUseTime<>(Need(stopwatch), Action(action));
                      })
      .StaticFunction("GetMethodUseTime",
                      [](Stopwatch* stopwatch, ScriptValue action, ScriptValue arg0) {
                        StopwatchExtension::GetMethodUseTime<>(Need(stopwatch),
                                                               Action(action, arg0));
                      })
      .StaticFunction("GetMethodUseTime", [](Stopwatch* stopwatch, ScriptValue action,
                                             ScriptValue arg0, ScriptValue arg1) {
        StopwatchExtension::GetMethodUseTime<>(Need(stopwatch), Action(action, arg0, arg1));
      });

  // The getters return compile-time constants, and no setters are given, so scripts read the same
  // values throughout a run.
  d.Class<EditorExtension>("EditorExtension")
      .StaticProperty("isEditor", [] { return EditorExtension::isEditor; })
      .StaticProperty("isPC", [] { return EditorExtension::isPC; })
      .StaticProperty("isAndroid", [] { return EditorExtension::isAndroid; })
      .StaticProperty("isIOS", [] { return EditorExtension::isIOS; });
}

}  // namespace hs
