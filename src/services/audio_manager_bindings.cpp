/*
 * Exposes the audio manager and its hook sets to Lua scripts, and turns script functions into the
 * load functions the manager calls. The entries forward to the C++ operations and fill in what the
 * script left out: 1 for a volume, false for an optional switch. A script loader is checked by
 * RequireFunction, wrapped by LoadFrom or LoadAsyncFrom and handed to the manager. When a sound is
 * played, the wrapper calls the script and takes an engine object out of the answer through
 * PopObject, either directly or once the script's task completes.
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
  // Takes exactly one value off the stack, whichever way the test goes. Nil, numbers, strings and
  // tables fail the type test and come out as null, so a loader that finds nothing may simply
  // return nil.
  Object* o = nullptr;
  if (lua_type(L, -1) == LUA_TUSERDATA && script::Converter<Object*>::check(L, -1))
    o = script::Converter<Object*>::get(L, -1);
  // Popped only after the read: until then the stack keeps the userdata from being collected.
  lua_pop(L, 1);
  return o;
}

Object* ObjectOf(const ScriptValue& value) {
  lua_State* L = value.state();
  value.Push(L);
  return PopObject(L);
}

// Runs before the manager is touched, so a wrong argument raises and leaves the load function
// installed earlier in place.
void RequireFunction(const ScriptValue& fn, const char* operation) {
  if (!fn.IsFunction())
    throw std::invalid_argument(std::string("AudioManager.") + operation + ": a function expected");
}

AudioManager::LoadFunction LoadFrom(const ScriptValue& fn) {
  // `fn` is captured by value because the wrapper stays installed after the binding call that
  // passed the reference has ended.
  return [fn](const std::string& name, const std::optional<std::string>& second) {
    return ObjectOf(fn.Call<ScriptValue>(name, second));
  };
}

// The script's function returns a Task of any value type (a loader's task, a script async
// function's task); its value counts only when it is an engine object.
AudioManager::LoadAsyncFunction LoadAsyncFrom(const ScriptValue& fn) {
  // This inner function returns a Task but is no coroutine: it calls the script at once, and an
  // error before the return is thrown out of the call itself. `name` and `second` are references,
  // so they are used only before that return and the callback below does not capture them.
  return
      [fn](const std::string& name, const std::optional<std::string>& second) -> Task<Ref<Object>> {
        ScriptValue result = fn.Call<ScriptValue>(name, second);
        lua_State* L = result.state();
        result.Push(L);
        auto* box = detail::ToBox<detail::TaskBox>(L, -1, detail::BoxKind::Task);
        // Held by its callback until it completes: the script may drop its task at once.
        std::shared_ptr<TaskStateBase> state = box ? box->state : nullptr;
        // Like the state, copied out while the value is still on the stack; after the pop the
        // userdata may be collected, and `box` with it.
        auto pushResult = box ? box->pushResult : nullptr;
        lua_pop(L, 1);
        if (!state)
          throw std::runtime_error("AudioManager: the asynchronous load function of \"" + name +
                                   "\" returned no Task");
        // Joins two kinds of task: the script's may carry any value type, while the manager awaits
        // a Task<Ref<Object>>. The callback below completes this one with an object or an
        // exception.
        TaskCompletionSource<Ref<Object>> out;
        state->OnCompleted([state, pushResult, out, fn]() mutable {
          try {
            // A failed script task throws here, and the error reaches the manager's co_await
            // through `out`. PlayMusicAsync then forgets the name, so the same call can be made
            // again.
            state->RethrowIfFaulted();
            lua_State* now = fn.state();
            // Must leave one value on the stack, since PopObject takes one off. If that value is
            // no engine object the Ref is empty, which the manager treats as no clip.
            pushResult(now, *state);
            out.SetResult(Ref<Object>(PopObject(now)));
          } catch (...) {
            // Passed on rather than let out of the callback: otherwise `out` would not complete
            // and the awaiting coroutine would stay suspended.
            out.SetException(std::current_exception());
          }
        });
        return out.GetTask();
      };
}

// With `per` left out the volume is taken as 0..1. SetMusicVolume(50, true) applies 0.5, while
// SetMusicVolume(50) is out of range and changes nothing.
template <class Set>
void SetVolume(Set set, float volume, std::optional<bool> per) {
  set(volume, per.value_or(false));
}

// Turns the reference a chained call gives back into a shared owner, so the script's handle keeps
// the set alive by itself. The set must already be owned by a shared_ptr, as those from
// AudioManager::GetAudioEvent are; otherwise shared_from_this throws std::bad_weak_ptr.
std::shared_ptr<AudioEvent> Chain(AudioEvent& e) {
  return e.shared_from_this();
}

}  // namespace

void RegisterAudioManagerBindings(script::ScriptDomain& d) {
  d.Class<AudioEventItem>("AudioEventItem", "One timed hook of an AudioEvent.")
      .Field("time", &AudioEventItem::time, "Playback position in seconds at which the hook fires.")
      .Field("hook", &AudioEventItem::hook, "The function the hook calls.")
      .Field("complete", &AudioEventItem::complete, "True once the hook has fired.");

  // `items` returns the vector by value, so adding to or removing from the list a script receives
  // does not alter the set. Hooks go in through AddEvent, OnStart and OnComplete.
  d.Class<AudioEvent>(
       "AudioEvent",
       "A set of timed hooks bound to one audio source; the audio manager runs it once per frame.")
      .Property(
          "source", [](AudioEvent& e) { return e.source(); },
          "The audio source the hooks follow, or nil.")
      .Property(
          "items", [](AudioEvent& e) { return e.items(); }, "The hooks (AudioEventItem) in order.")
      .Method("SetAudioSource",
              [](AudioEvent& e, AudioSource* s) { return Chain(e.SetAudioSource(s)); },
              {"Binds the set to an audio source; returns the set.", "source"})
      .Method("AddEvent",
              [](AudioEvent& e, float time, std::function<void()> hook) {
                // The set keeps the function, and whatever it refers to, until its hooks are
                // cleared, even after the hook has fired.
                return Chain(e.AddEvent(time, std::move(hook)));
              },
              {"Arms the set and adds a hook at playback position `time` seconds; returns the set.",
               "time, hook"})
      .Method("OnStart",
              [](AudioEvent& e, std::function<void()> hook) {
                // Time 0 is not greater than the playback position, so the first pass over a
                // playing source fires the hook. If that pass finds the source stopped, the hook
                // fires with the rest.
                return Chain(e.OnStart(std::move(hook)));
              },
              {"Adds a hook at position 0 (fires on the first pass while the source plays); "
               "returns the set.",
               "hook"})
      .Method("OnComplete",
              [](AudioEvent& e, std::function<void()> hook) {
                // The length is taken at this call: with a 2 s clip the hook stands at 2, and
                // putting a 5 s clip on the source later does not move it. Bind the source and
                // give it its clip first.
                return Chain(e.OnComplete(std::move(hook)));
              },
              {"Adds a hook at the length of the clip now on the source; returns the set.", "hook"})
      .Method(
          "ClearEvents", [](AudioEvent& e) { return Chain(e.ClearEvents()); },
          "Removes every hook; returns the set.")
      .Method("Clear",
              [](AudioEvent& e, std::optional<bool> callAllHook) {
                // Gives the script nothing to chain on. After Clear the set has lost its source
                // and hooks and waits for reuse, so it may next be handed out for another source;
                // a script should not go on using its handle.
                e.Clear(callAllHook.value_or(false));
              },
              {"Disarms the set (firing every hook not yet fired when callAllHook is true), then "
               "recycles it.",
               "callAllHook"})
      .Method("Update", &AudioEvent::Update,
              "One pass: fires the hooks that became due; once the source stops, fires the rest "
              "and recycles the set.");

  // The extension operations, also as members: source:GetAudioEvent(), source:StopEvent().
  d.Class<AudioSource, Component>("AudioSource",
                                  "A component that plays an AudioClip through the mixer.")
      .Method(
          "GetAudioEvent", [](AudioSource& s) { return AudioSourceExtension::GetAudioEvent(&s); },
          "The hook set of this source (made on first use), as AudioManager.GetAudioEvent.")
      .Method(
          "StopEvent", [](AudioSource& s) { AudioSourceExtension::StopEvent(&s); },
          "Clears this source's hook set without firing it, as AudioManager.StopEvent.");
  d.Class<AudioSourceExtension>("AudioSourceExtension",
                                "The audio manager's hook-set operations for an audio source.")
      .StaticFunction("GetAudioEvent", &AudioSourceExtension::GetAudioEvent,
                      {"The hook set of `source`, made on first use.", "source"})
      .StaticFunction("StopEvent", &AudioSourceExtension::StopEvent,
                      {"Clears the hook set of `source` without firing it.", "source"});

  using M = AudioManager;
  // Lambdas over std::optional stand where a script may leave an argument out, as the C++
  // operations declare no defaults.
  d.Class<AudioManager, Component>(
       "AudioManager",
       "The audio manager: one looping music track, overlapping effects, three volumes and three "
       "mute switches kept in the preferences store, and timed hooks on playing sources.")
      .StaticProperty(
          "GLOBALVOLUMEKEY", [] { return std::string(M::GLOBALVOLUMEKEY); },
          "Preference key of the stored global volume.")
      .StaticProperty(
          "MUSICVOLEMEKEY", [] { return std::string(M::MUSICVOLEMEKEY); },
          "Preference key of the stored music volume.")
      .StaticProperty(
          "EFFECTVOLUMEKEY", [] { return std::string(M::EFFECTVOLUMEKEY); },
          "Preference key of the stored effect volume.")
      .StaticProperty(
          "GLOBALKEY", [] { return std::string(M::GLOBALKEY); },
          "Preference key of the global mute switch.")
      .StaticProperty(
          "MUSICKEY", [] { return std::string(M::MUSICKEY); },
          "Preference key of the music mute switch.")
      .StaticProperty(
          "EFFECTKEY", [] { return std::string(M::EFFECTKEY); },
          "Preference key of the effect mute switch.")
      .StaticProperty(
          "musicName", [] { return M::musicName(); },
          "Name of the music track playing or last played, or nil.")
      .StaticFunction("OnLoad",
                      [](ScriptValue fn) {
                        RequireFunction(fn, "OnLoad");
                        // Serves PlayEffect, PlayClick and PlayMusic only. The Async forms use a
                        // separate function, and installing one does not supply the other.
                        M::OnLoad(LoadFrom(fn));
                      },
                      {"Installs the synchronous load function load(name, second) used by "
                       "PlayEffect and PlayMusic (a result that is no AudioClip counts as none); "
                       "raises unless it is a function.",
                       "load"})
      .StaticFunction("OnLoadAsync",
                      [](ScriptValue fn) {
                        RequireFunction(fn, "OnLoadAsync");
                        // Replaces the function for later calls. A load already pending is not
                        // affected, because its coroutine holds a copy of the earlier one.
                        M::OnLoadAsync(LoadAsyncFrom(fn));
                      },
                      {"Installs the asynchronous load function of the Async forms: load(name, "
                       "second) returns a task of the clip (a Loader task, or an async "
                       "function's); raises unless it is a function.",
                       "load"})
      .StaticFunction(
          "GetGlobalVolume",
          [](std::optional<bool> per) { return M::GetGlobalVolume(per.value_or(false)); },
          {"The stored global volume (1 by default), times 100 when per is true.", "per"})
      .StaticFunction(
          "GetMusicVolume",
          [](std::optional<bool> per) { return M::GetMusicVolume(per.value_or(false)); },
          {"The stored music volume, times 100 when per is true.", "per"})
      .StaticFunction(
          "GetEffectVolume",
          [](std::optional<bool> per) { return M::GetEffectVolume(per.value_or(false)); },
          {"The stored effect volume, times 100 when per is true.", "per"})
      .StaticFunction(
          "SetGlobalVolume",
          [](float v, std::optional<bool> per) { SetVolume(&M::SetGlobalVolume, v, per); },
          {"Applies the global volume (percent when per) without storing it; a value outside 0..1 "
           "is ignored.",
           "volume, per"})
      .StaticFunction(
          "SaveGlobalVolume",
          [](float v, std::optional<bool> per) { SetVolume(&M::SaveGlobalVolume, v, per); },
          {"Stores the global volume (percent when per) without applying it.", "volume, per"})
      .StaticFunction(
          "SetMusicVolume",
          [](float v, std::optional<bool> per) { SetVolume(&M::SetMusicVolume, v, per); },
          {"Applies the music volume (percent when per) without storing it.", "volume, per"})
      .StaticFunction(
          "SaveMusicVolume",
          [](float v, std::optional<bool> per) { SetVolume(&M::SaveMusicVolume, v, per); },
          {"Stores the music volume (percent when per); the playing music keeps its volume.",
           "volume, per"})
      .StaticFunction(
          "SetEffectVolume",
          [](float v, std::optional<bool> per) { SetVolume(&M::SetEffectVolume, v, per); },
          {"Applies the effect volume (percent when per) without storing it.", "volume, per"})
      .StaticFunction(
          "SaveEffectVolume",
          [](float v, std::optional<bool> per) { SetVolume(&M::SaveEffectVolume, v, per); },
          {"Stores the effect volume (percent when per).", "volume, per"})
      .StaticFunction("SetGlobalMute", &M::SetGlobalMute,
                      {"Sets the master volume to 0 (or back to the stored global volume) and "
                       "stores the switch.",
                       "mute"})
      .StaticFunction("SetMusicMute", &M::SetMusicMute,
                      {"Sets and stores the music mute switch.", "mute"})
      .StaticFunction("SetEffectMute", &M::SetEffectMute,
                      {"Sets and stores the effect mute switch.", "mute"})
      .StaticFunction("IsMute", &M::IsMute,
                      {"Whether the integer preference under `key` (GLOBALKEY, MUSICKEY or "
                       "EFFECTKEY) is not 0.",
                       "key"})
      .StaticFunction("IsGlobalMute", &M::IsGlobalMute, "Whether the global mute switch is on.")
      .StaticFunction("IsMusicMute", &M::IsMusicMute, "Whether music is muted.")
      .StaticFunction("IsEffectMute", &M::IsEffectMute, "Whether effects are muted.")
      .StaticFunction(
          "PlayEffect",
          [](std::string name, std::optional<float> volume) {
            // The volume is a factor on the effect volume in force, not a percentage: 1 leaves
            // that volume as it is and 0.5 halves it.
            return M::PlayEffect(name, volume.value_or(1));
          },
          {"Plays the effect `name` (loaded by the OnLoad function) at `volume` (1) on a free "
           "effect source and returns that source; raises when no load function is installed.",
           "name, volume"})
      .StaticFunction("PlayClick", &M::PlayClick,
                      "Plays the effect \"Click\" at volume 1, as PlayEffect.")
      .StaticFunction(
          "PlayEffectAsync",
          [](std::string name, std::optional<float> volume) {
            // The string is moved into the coroutine's own parameter, so it outlives this lambda
            // while the load is pending.
            return M::PlayEffectAsync(std::move(name), volume.value_or(1));
          },
          {"A task of the source playing the effect `name`, loaded by the OnLoadAsync function.",
           "name, volume"})
      .StaticFunction("PlayClickAsync", &M::PlayClickAsync, "PlayEffectAsync(\"Click\", 1).")
      .StaticFunction("StopEffect", &M::StopEffect,
                      "Stops every playing effect and clears its hook set.")
      .StaticFunction(
          "PlayMusic",
          [](std::string name, std::optional<float> volume) {
            // When `name` is already the current track, the volume given here is not applied,
            // because PlayMusic returns before it reaches the source.
            return M::PlayMusic(name, volume.value_or(1));
          },
          {"Plays `name` as the looping music track at `volume` (1) and returns the music source "
           "(at once when it already plays); raises when no load function is installed.",
           "name, volume"})
      .StaticFunction(
          "PlayMusicAsync",
          [](std::string name, std::optional<float> volume) {
            // The name counts as current while its load is pending, so a repeated call then yields
            // the music source without a second load, possibly before the new clip is on it.
            return M::PlayMusicAsync(std::move(name), volume.value_or(1));
          },
          {"A task that plays `name` as the music track, loaded by the OnLoadAsync function.",
           "name, volume"})
      .StaticFunction("StopBgm", &M::StopBgm, "Stops the music.")
      .StaticFunction("PauseBgm", &M::PauseBgm, "Pauses the music.")
      .StaticFunction("ResumeBgm", &M::ResumeBgm, "Resumes paused music.")
      .StaticFunction("StopAll", &M::StopAll, "Stops the music and every effect.")
      .StaticFunction("GetAudioEvent", &M::GetAudioEvent,
                      {"The hook set of `source`, made on first use.", "source"})
      .StaticFunction(
          "RecycleAudioEvent",
          [](const std::shared_ptr<AudioEvent>& e) { M::RecycleAudioEvent(e.get()); },
          {"Moves a hook set in use back to the recycled ones without firing its hooks.", "event"})
      .StaticFunction("StopEvent", &M::StopEvent,
                      {"Clears the hook set of `source` without firing it.", "source"});
}

}  // namespace hs
