/*
 * Fills a script domain with three tables: callback signatures without a result, signatures with a
 * result, and convertors that wrap a generic callback in one of the host's named callback types.
 * RegisterDelegateTable passes one domain through the three in turn, and the code keeps no state
 * of its own. Parameter words such as Texture or Hub are aliases from delegate_types, so an entry
 * stands for the C++ type behind the word.
 */
#include "hotfix/delegate_table.h"

#include <string>
#include <utility>

#include "platform/script/bind.h"

namespace hs {

namespace {

using namespace delegate_types;
using script::ScriptDomain;

// A convertor's holder is the named callback itself: it keeps the generic callback made from the
// script function and calls it with the host's arguments, in order, handing back its result. The
// script function is not checked here; a wrong result fails when the host calls it.
template <class Named>
void Convert(ScriptDomain& d) {
  // Named has to supply a Function type and be constructible from it, or the instantiation does
  // not compile. The callback arrives by value, so moving it into the holder spares another copy
  // of what it captured.
  d.RegisterConvertor<Named>([](typename Named::Function act) { return Named(std::move(act)); });
}

// A procedure returns nothing, so each listed type is a parameter: <int, std::string> stands for
// void(int, std::string). Order and exact width count, since std::function<void(int)> and
// std::function<void(int64_t)> are different types; entries that differ just in int and int64_t
// are not duplicates.
void RegisterProcedures(ScriptDomain& d) {
  d.RegisterProcedure<bool>();
  // Callback is itself std::function<void()>, so this is a callback that receives another
  // callback, not one without parameters.
  d.RegisterProcedure<Callback>();
  d.RegisterProcedure<SceneObject>();
  d.RegisterProcedure<std::string>();
  d.RegisterProcedure<int>();
  d.RegisterProcedure<float>();
  d.RegisterProcedure<double>();
  d.RegisterProcedure<JsonData>();
  d.RegisterProcedure<Color>();
  d.RegisterProcedure<UiEventContext>();
  d.RegisterProcedure<int, int>();
  d.RegisterProcedure<int, UiObject>();
  d.RegisterProcedure<bool, JsonData>();
  d.RegisterProcedure<bool, std::string, Texture>();
  d.RegisterProcedure<Vector2>();
  d.RegisterProcedure<std::vector<JsonData>>();
  d.RegisterProcedure<double, double>();
  d.RegisterProcedure<std::string, double>();
  d.RegisterProcedure<int, int, int>();
  d.RegisterProcedure<WebRequestRef>();
  d.RegisterProcedure<Texture>();
  d.RegisterProcedure<UiTweener>();
  d.RegisterProcedure<FileInfo>();
  d.RegisterProcedure<std::string, std::string, Type, UiPackageItem>();
  d.RegisterProcedure<Collision>();
  d.RegisterProcedure<Collider*>();
  d.RegisterProcedure<ScriptObject>();
  d.RegisterProcedure<int, int64_t>();
  d.RegisterProcedure<Timer>();
  d.RegisterProcedure<int, std::string>();
  d.RegisterProcedure<std::any>();
  d.RegisterProcedure<int64_t, bool>();
  d.RegisterProcedure<int64_t, std::string>();
  d.RegisterProcedure<std::string, IntArray>();
  d.RegisterProcedure<std::string, IntArray, int>();
  d.RegisterProcedure<std::string, std::string, IntArray, int>();
  d.RegisterProcedure<std::string, IntArray, int, int>();
  d.RegisterProcedure<std::string, IntArray, int64_t>();
  d.RegisterProcedure<std::string, std::string, IntArray, int64_t>();
  d.RegisterProcedure<std::string, IntArray, int64_t, int>();
  d.RegisterProcedure<int64_t>();
  d.RegisterProcedure<std::vector<ScriptObject>>();
  d.RegisterProcedure<int64_t, std::string, std::string>();
  d.RegisterProcedure<PointerEvent>();
  d.RegisterProcedure<std::string, std::string>();
  d.RegisterProcedure<std::string, std::string, std::string>();
  d.RegisterProcedure<int, int, Vector2>();
  d.RegisterProcedure<std::shared_ptr<HttpRequest>>();
  d.RegisterProcedure<std::string, bool>();
  d.RegisterProcedure<Socket>();
  d.RegisterProcedure<Socket, std::string>();
  d.RegisterProcedure<Socket, Bytes>();
  d.RegisterProcedure<Socket, Error>();
  d.RegisterProcedure<Socket, uint16_t, std::string>();
  d.RegisterProcedure<Hub, Uri, Uri>();
  d.RegisterProcedure<Hub>();
  d.RegisterProcedure<Hub, std::string>();
  d.RegisterProcedure<Hub, HubTransportRef, HubTransportEvent>();
  d.RegisterProcedure<Vector3>();
  d.RegisterProcedure<bool, std::string>();
  d.RegisterProcedure<AntiAddictionRecord>();
}

// Here the first type is the result and the rest are parameters: <int, Bytes, int> reads as
// int(Bytes, int). The same list means something else in the procedure table, where <int, int>
// takes two numbers; here it takes one and returns one.
void RegisterFunctions(ScriptDomain& d) {
  d.RegisterFunction<bool>();
  d.RegisterFunction<Callback>();
  d.RegisterFunction<SceneObject>();
  d.RegisterFunction<std::string>();
  d.RegisterFunction<bool, std::string>();
  d.RegisterFunction<int>();
  d.RegisterFunction<float>();
  d.RegisterFunction<double>();
  d.RegisterFunction<JsonData>();
  d.RegisterFunction<Color>();
  d.RegisterFunction<int, int>();
  d.RegisterFunction<UiEventContext>();
  d.RegisterFunction<JsonData, bool>();
  d.RegisterFunction<Texture, bool, std::string>();
  d.RegisterFunction<Vector2>();
  d.RegisterFunction<int, JsonData, JsonData>();
  d.RegisterFunction<int, int, int>();
  d.RegisterFunction<int, ScriptObject, ScriptObject>();
  d.RegisterFunction<int, Bytes, int>();
  d.RegisterFunction<EngineObject, std::string, std::string, Type, UiReleaseMode>();
  d.RegisterFunction<EngineObject, LoadResourceAdapter>();
  d.RegisterFunction<AsyncBool>();
  d.RegisterFunction<int, std::vector<ScriptObject>, std::vector<ScriptObject>>();
  d.RegisterFunction<Vector3>();
}

// Tween types come in pairs: double, float, int, Vector2, std::string and Vector3 each have a
// TweenGetter and a TweenSetter here, and each also stands alone in both tables above. A further
// tweened type takes four entries to follow this pattern.
void RegisterConvertors(ScriptDomain& d) {
  Convert<TweenSetter<double>>(d);
  Convert<UiTweenerCallback>(d);
  Convert<Comparison<ScriptObject>>(d);
  Convert<PlayCompleteCallback>(d);
  Convert<TweenCallback>(d);
  Convert<UiEventCallback>(d);
  Convert<UiEventContextCallback>(d);
  Convert<TweenGetter<float>>(d);
  Convert<TweenGetter<double>>(d);
  Convert<TweenSetter<float>>(d);
  Convert<TweenGetter<int>>(d);
  Convert<TweenSetter<int>>(d);
  Convert<TweenGetter<Vector2>>(d);
  Convert<TweenSetter<Vector2>>(d);
  Convert<UiTweenCallback>(d);
  Convert<TransitionHook>(d);
  Convert<ListItemRenderer>(d);
  Convert<Comparison<JsonData>>(d);
  Convert<LoadResourceAsync>(d);
  Convert<TimerCallBack>(d);
  Convert<WebSocketOpenedCallback>(d);
  Convert<WebSocketMessageCallback>(d);
  Convert<WebSocketBinaryCallback>(d);
  Convert<WebSocketClosedCallback>(d);
  Convert<WebSocketErrorCallback>(d);
  Convert<Comparison<std::vector<ScriptObject>>>(d);
  Convert<Comparison<int>>(d);
  Convert<TweenSetter<std::string>>(d);
  Convert<TweenGetter<std::string>>(d);
  Convert<TweenSetter<Vector3>>(d);
  Convert<TweenGetter<Vector3>>(d);
}

}  // namespace

// A second Load with bytes reuses the existing domain and comes through here again, so entries
// have to stay harmless when repeated.
void RegisterDelegateTable(ScriptDomain& domain) {
  RegisterProcedures(domain);
  RegisterFunctions(domain);
  RegisterConvertors(domain);
}

}  // namespace hs
