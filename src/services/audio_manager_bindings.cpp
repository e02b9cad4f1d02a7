/*
 * Exposes the audio manager and its hook sets to Lua scripts. Script load functions are wrapped in
 * the C++ function types that OnLoad and OnLoadAsync take; the wrappers pass the call to the
 * script and turn its result back into an engine object or none. Most other entries forward to the
 * static methods, with defaults for omitted arguments: 1 for a volume, false for per and
 * callAllHook. Chaining calls on a hook set hand the same set back to the script.
 */
#include "services/audio_manager_bindings.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/script/bind.h"
#include "services/audio_manager.h"

namespace hs {

namespace {

using script::ScriptValue;
namespace detail = script::detail;

// The engine object at the top of L's stack, or none for any other value (popped).
Object* PopObject(lua_State* L) {
  Object* o = nullptr;
  if (lua_type(L, -1) == LUA_TUSERDATA && script::Converter<Object*>::check(L, -1))
    o = script::Converter<Object*>::get(L, -1);
  // Popped on a mismatch too, so one push before the call is balanced whatever the value was.
  lua_pop(L, 1);
  return o;
}

// Pushes the value on its own state and lets PopObject take it off, which leaves the stack height
// unchanged.
Object* ObjectOf(const ScriptValue& value) {
  lua_State* L = value.state();
  value.Push(L);
  return PopObject(L);
}

// Checked at installation, so a wrong argument fails there and not at the first sound played.
void RequireFunction(const ScriptValue& fn, const char* operation) {
  if (!fn.IsFunction())
    throw std::invalid_argument(std::string("AudioManager.") + operation + ": a function expected");
}

// The function value is captured by copy, because the wrapper stays installed after the
// registering call has returned. A result that is no engine object becomes null, which the manager
// plays as a source without a clip.
AudioManager::LoadFunction LoadFrom(const ScriptValue& fn) {
  return [fn](const std::string& name, const std::optional<std::string>& second) {
    return ObjectOf(fn.Call<ScriptValue>(name, second));
  };
}

// The script's function returns a Task of any value type (a loader's task, a script async
// function's task); its value counts only when it is an engine object.
AudioManager::LoadAsyncFunction LoadAsyncFrom(const ScriptValue& fn) {
  // An ordinary function that returns a Task, not a coroutine: the reference parameters are used
  // only before it returns, and what is needed later is captured by the completion callback.
  return
      [fn](const std::string& name, const std::optional<std::string>& second) -> Task<Ref<Object>> {
        ScriptValue result = fn.Call<ScriptValue>(name, second);
        lua_State* L = result.state();
        result.Push(L);
        auto* box = detail::ToBox<detail::TaskBox>(L, -1, detail::BoxKind::Task);
        // Held by its callback until it completes: the script may drop its task at once.
        std::shared_ptr<TaskStateBase> state = box ? box->state : nullptr;
        // Copied out before the pop, like the state above: the box lives in Lua memory, and the
        // task may complete long after that value was collected.
        auto pushResult = box ? box->pushResult : nullptr;
        lua_pop(L, 1);
        // Covers both a result that is not a Task and a box without a state. The exception leaves
        // directly instead of through a Task, but the play method sees it at the same co_await.
        if (!state)
          throw std::runtime_error("AudioManager: the asynchronous load function of \"" + name +
                                   "\" returned no Task");
        TaskCompletionSource<Ref<Object>> out;
        // Runs when the script's task ends, with or without an error. fn is captured to supply the
        // Lua state on which the result is pushed at that time.
        state->OnCompleted([state, pushResult, out, fn]() mutable {
          try {
            // A failed task throws here and goes through the catch below to the waiting play
            // method; PlayMusicAsync then forgets the track name.
            state->RethrowIfFaulted();
            lua_State* now = fn.state();
            pushResult(now, *state);
            // PopObject takes the pushed value off again; a value that is no engine object gives
            // an empty Ref and so no clip.
            out.SetResult(Ref<Object>(PopObject(now)));
          } catch (...) {
            // Errors while converting the result are passed on too. Without this the waiting
            // coroutine would never be resumed.
            out.SetException(std::current_exception());
          }
        });
        return out.GetTask();
      };
}

// Shared by the volume setters and savers, which differ only in the method passed as set. Without
// per the volume is a fraction, so 0.5 means half; 50 means the same only with per true.
template <class Set>
void SetVolume(Set set, float volume, std::optional<bool> per) {
  set(volume, per.value_or(false));
}

// The C++ methods return a plain reference; this gives the script shared ownership of the same
// set. The set must already be owned by a shared_ptr, as those from GetAudioEvent are, or
// shared_from_this throws std::bad_weak_ptr.
std::shared_ptr<AudioEvent> Chain(AudioEvent& e) {
  return e.shared_from_this();
}

}  // namespace

void RegisterAudioManagerBindings(script::ScriptDomain& d) {
  d.Class<AudioEventItem>("AudioEventItem")
      .Field("time", &AudioEventItem::time)
      .Field("hook", &AudioEventItem::hook)
      .Field("complete", &AudioEventItem::complete);

  // The items property returns a copy of the vector, because the lambda's deduced return type
  // drops the reference; changing the list in a script does not change the set.
  d.Class<AudioEvent>("AudioEvent")
      .Property("source", [](AudioEvent& e) { return e.source(); })
      .Property("items", [](AudioEvent& e) { return e.items(); })
      .Method("SetAudioSource",
              [](AudioEvent& e, AudioSource* s) { return Chain(e.SetAudioSource(s)); })
      .Method("AddEvent",
              [](AudioEvent& e, float time, std::function<void()> hook) {
                return Chain(e.AddEvent(time, std::move(hook)));
              })
      .Method("OnStart",
              [](AudioEvent& e, std::function<void()> hook) {
                return Chain(e.OnStart(std::move(hook)));
              })
      .Method("OnComplete",
              [](AudioEvent& e, std::function<void()> hook) {
                return Chain(e.OnComplete(std::move(hook)));
              })
      .Method("ClearEvents", [](AudioEvent& e) { return Chain(e.ClearEvents()); })
      .Method("Clear",
              [](AudioEvent& e, std::optional<bool> callAllHook) {
                // With the argument omitted, hooks that have not fired are dropped.
                e.Clear(callAllHook.value_or(false));
              })
      .Method("Update", &AudioEvent::Update);

  // The extension operations, also as members: source:GetAudioEvent(), source:StopEvent().
  d.Class<AudioSource, Component>("AudioSource")
      .Method("GetAudioEvent",
              [](AudioSource& s) { return AudioSourceExtension::GetAudioEvent(&s); })
      .Method("StopEvent", [](AudioSource& s) { AudioSourceExtension::StopEvent(&s); });
  // The same two operations with the source as an argument:
  // AudioSourceExtension.GetAudioEvent(source) matches source:GetAudioEvent().
  d.Class<AudioSourceExtension>("AudioSourceExtension")
      .StaticFunction("GetAudioEvent", &AudioSourceExtension::GetAudioEvent)
      .StaticFunction("StopEvent", &AudioSourceExtension::StopEvent);

  using M = AudioManager;
  d.Class<AudioManager, Component>("AudioManager")
      .StaticProperty("GLOBALVOLUMEKEY", [] { return std::string(M::GLOBALVOLUMEKEY); })
      .StaticProperty("MUSICVOLEMEKEY", [] { return std::string(M::MUSICVOLEMEKEY); })
      .StaticProperty("EFFECTVOLUMEKEY", [] { return std::string(M::EFFECTVOLUMEKEY); })
      .StaticProperty("GLOBALKEY", [] { return std::string(M::GLOBALKEY); })
      .StaticProperty("MUSICKEY", [] { return std::string(M::MUSICKEY); })
      .StaticProperty("EFFECTKEY", [] { return std::string(M::EFFECTKEY); })
      .StaticProperty("musicName", [] { return M::musicName(); })
      .StaticFunction("OnLoad",
                      [](ScriptValue fn) {
                        // Runs before the manager is touched, so a refused argument leaves the
                        // installed load function in place.
                        RequireFunction(fn, "OnLoad");
                        M::OnLoad(LoadFrom(fn));
                      })
      .StaticFunction("OnLoadAsync",
                      [](ScriptValue fn) {
                        RequireFunction(fn, "OnLoadAsync");
                        M::OnLoadAsync(LoadAsyncFrom(fn));
                      })
      .StaticFunction(
          "GetGlobalVolume",
          [](std::optional<bool> per) { return M::GetGlobalVolume(per.value_or(false)); })
      .StaticFunction(
          "GetMusicVolume",
          [](std::optional<bool> per) { return M::GetMusicVolume(per.value_or(false)); })
      .StaticFunction(
          "GetEffectVolume",
          [](std::optional<bool> per) { return M::GetEffectVolume(per.value_or(false)); })
      .StaticFunction(
          "SetGlobalVolume",
          [](float v, std::optional<bool> per) { SetVolume(&M::SetGlobalVolume, v, per); })
      .StaticFunction(
          "SaveGlobalVolume",
          [](float v, std::optional<bool> per) { SetVolume(&M::SaveGlobalVolume, v, per); })
      .StaticFunction(
          "SetMusicVolume",
          [](float v, std::optional<bool> per) { SetVolume(&M::SetMusicVolume, v, per); })
      .StaticFunction(
          "SaveMusicVolume",
          [](float v, std::optional<bool> per) { SetVolume(&M::SaveMusicVolume, v, per); })
      .StaticFunction(
          "SetEffectVolume",
          [](float v, std::optional<bool> per) { SetVolume(&M::SetEffectVolume, v, per); })
      .StaticFunction(
          "SaveEffectVolume",
          [](float v, std::optional<bool> per) { SetVolume(&M::SaveEffectVolume, v, per); })
      .StaticFunction("SetGlobalMute", &M::SetGlobalMute)
      .StaticFunction("SetMusicMute", &M::SetMusicMute)
      .StaticFunction("SetEffectMute", &M::SetEffectMute)
      .StaticFunction("IsMute", &M::IsMute)
      .StaticFunction("IsGlobalMute", &M::IsGlobalMute)
      .StaticFunction("IsMusicMute", &M::IsMusicMute)
      .StaticFunction("IsEffectMute", &M::IsEffectMute)
      .StaticFunction("PlayEffect",
                      [](std::string name, std::optional<float> volume) {
                        // The default of 1 leaves the effect volume as the only factor: 1 times
                        // 0.5 plays at 0.5.
                        return M::PlayEffect(name, volume.value_or(1));
                      })
      .StaticFunction("PlayClick", &M::PlayClick)
      .StaticFunction("PlayEffectAsync",
                      [](std::string name, std::optional<float> volume) {
                        // The name is moved into the coroutine's own parameter, which has to
                        // outlive this lambda while the load is pending.
                        return M::PlayEffectAsync(std::move(name), volume.value_or(1));
                      })
      .StaticFunction("PlayClickAsync", &M::PlayClickAsync)
      .StaticFunction("StopEffect", &M::StopEffect)
      .StaticFunction("PlayMusic",
                      [](std::string name, std::optional<float> volume) {
                        // The volume is ignored when the named track is already the current one.
                        return M::PlayMusic(name, volume.value_or(1));
                      })
      .StaticFunction("PlayMusicAsync",
                      [](std::string name, std::optional<float> volume) {
                        return M::PlayMusicAsync(std::move(name), volume.value_or(1));
                      })
      .StaticFunction("StopBgm", &M::StopBgm)
      .StaticFunction("PauseBgm", &M::PauseBgm)
      .StaticFunction("ResumeBgm", &M::ResumeBgm)
      .StaticFunction("StopAll", &M::StopAll)
      .StaticFunction("GetAudioEvent", &M::GetAudioEvent)
      .StaticFunction("RecycleAudioEvent",
                      [](const std::shared_ptr<AudioEvent>& e) { M::RecycleAudioEvent(e.get()); })
      .StaticFunction("StopEvent", &M::StopEvent);
}

}  // namespace hs
