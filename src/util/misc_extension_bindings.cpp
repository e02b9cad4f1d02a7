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
  d.Class<FormulaExtension>("FormulaExtension", "Arithmetic expressions.")
      .StaticFunction(
          "Formula",
          [](std::string_view expression) { return FormulaExtension::Formula(expression); },
          {"The value of an arithmetic expression (\"1 + 2 * 3\"); raises for bad syntax, more "
           "than 20,000 characters or a result that is not finite (\"1/0\").",
           "expression"});

  d.Class<Stopwatch>("Stopwatch", "Measures elapsed real time.")
      .Constructor<>("A new stopped stopwatch at 0.")
      .StaticFunction(
          "StartNew",
          [] {
            return script::Owned<Stopwatch>{std::make_shared<Stopwatch>(Stopwatch::StartNew())};
          },
          "A new stopwatch, already running.")
      .Method("Start", &Stopwatch::Start, "Starts or goes on measuring.")
      .Method("Stop", &Stopwatch::Stop, "Stops measuring, keeping the elapsed time.")
      .Method("Reset", &Stopwatch::Reset, "Stops and sets the elapsed time to 0.")
      .Method("Restart", &Stopwatch::Restart, "Sets the elapsed time to 0 and starts.")
      .Property("IsRunning", &Stopwatch::IsRunning, "True while measuring.")
      .Property("ElapsedMilliseconds", &Stopwatch::ElapsedMilliseconds,
                "Whole milliseconds measured between Starts and Stops since the last Reset, "
                "rounded down.");

  // The forms with one and two arguments hand them to the action.
  d.Class<StopwatchExtension>("StopwatchExtension", "Timing of functions.")
      .StaticFunction(
          "GetMethodUseTime",
          [](Stopwatch* stopwatch, ScriptValue action) {
            StopwatchExtension::GetMethodUseTime<>(Need(stopwatch), Action(action));
          },
          {"Starts the stopwatch, calls action(), stops it and logs \"total: N ms\" (its elapsed "
           "milliseconds); an error of action is raised with the stopwatch stopped.",
           "stopwatch, action"})
      .StaticFunction("GetMethodUseTime",
                      [](Stopwatch* stopwatch, ScriptValue action, ScriptValue arg0) {
                        StopwatchExtension::GetMethodUseTime<>(Need(stopwatch),
                                                               Action(action, arg0));
                      },
                      {"As GetMethodUseTime(stopwatch, action), calling action(arg0).",
                       "stopwatch, action, arg0"})
      .StaticFunction(
          "GetMethodUseTime",
          [](Stopwatch* stopwatch, ScriptValue action, ScriptValue arg0, ScriptValue arg1) {
            StopwatchExtension::GetMethodUseTime<>(Need(stopwatch), Action(action, arg0, arg1));
          },
          {"As GetMethodUseTime(stopwatch, action), calling action(arg0, arg1).",
           "stopwatch, action, arg0, arg1"});

  d.Class<EditorExtension>(
       "EditorExtension",
       "Platform predicates fixed when the shell is built: it is the Android build.")
      .StaticProperty(
          "isEditor", [] { return EditorExtension::isEditor; }, "False: this is no editor.")
      .StaticProperty(
          "isPC", [] { return EditorExtension::isPC; }, "False: this is the Android build.")
      .StaticProperty(
          "isAndroid", [] { return EditorExtension::isAndroid; },
          "True: this is the Android build.")
      .StaticProperty(
          "isIOS", [] { return EditorExtension::isIOS; }, "False: this is the Android build.");
}

}  // namespace hs
