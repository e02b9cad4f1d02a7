// The audio manager: one looping music track and any number of overlapping effects, three volumes
// and three mute switches kept in the preferences store, effect sources reused first in, first out,
// and timed hooks on a playing source (AudioEvent). It loads no sound itself: the caller installs
// a synchronous and an asynchronous load function. Main thread only.
//
// Scene structure, made on first use of any operation: the persistent root object carries the
// AudioManager component and two children, "Music" (the one music source) and "Effect" (one source
// per effect slot, added on demand). Sources and hook sets are never destroyed by the manager; when
// the root object is destroyed, the next operation sets up a fresh component the same way.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_source.h"
#include "platform/core/task.h"
#include "util/mono_singleton.h"

namespace hs {

// One timed hook of an AudioEvent.
struct AudioEventItem {
  float time = 0;  // playback position in seconds at which the hook fires
  std::function<void()> hook;
  bool complete = false;  // the hook has fired
};

// A set of timed hooks bound to one audio source; the manager runs it once per frame.
class AudioEvent : public std::enable_shared_from_this<AudioEvent> {
 public:
  AudioSource* source() const { return source_.get(); }
  const std::vector<AudioEventItem>& items() const { return items_; }
  bool isUsing() const { return isUsing_; }

  AudioEvent& SetAudioSource(AudioSource* s);
  // Arms the set and adds a hook at playback position `time`.
  AudioEvent& AddEvent(float time, std::function<void()> hook);
  // A hook at position 0: fires on the first pass while the source plays.
  AudioEvent& OnStart(std::function<void()> hook);
  // A hook at the length of the clip now on the source.
  AudioEvent& OnComplete(std::function<void()> hook);
  AudioEvent& ClearEvents();
  // Disarms; fires every hook not yet fired when asked, then recycles the set.
  void Clear(bool callAllHook);
  // One pass: fires the hooks that became due; once the source stops, fires the rest and recycles.
  void Update();

 private:
  friend class AudioManager;
  void FireRemaining();
  void Recycle();
  bool isUsing_ = false;
  Ref<AudioSource> source_;
  std::vector<AudioEventItem> items_;
};

class AudioManager : public MonoSingleton<AudioManager> {
 public:
  // The result is used only when it is an AudioClip; anything else counts as no clip.
  using LoadFunction =
      std::function<Object*(const std::string& name, const std::optional<std::string>& second)>;
  using LoadAsyncFunction = std::function<Task<Ref<Object>>(
      const std::string& name, const std::optional<std::string>& second)>;

  // Preference keys.
  static constexpr const char* GLOBALVOLUMEKEY = "SetVolume";
  static constexpr const char* MUSICVOLEMEKEY = "SetMusicVolume";
  static constexpr const char* EFFECTVOLUMEKEY = "SetEffectVolume";
  static constexpr const char* GLOBALKEY = "SetGlobalMute";
  static constexpr const char* MUSICKEY = "SetMusicMute";
  static constexpr const char* EFFECTKEY = "SetEffectMute";

  static void OnLoad(LoadFunction load);
  static void OnLoadAsync(LoadAsyncFunction loadAsync);

  // Stored volumes (default 1), times 100 with `per`. Setters and savers take percent with `per`;
  // a value outside 0..1 after that is ignored.
  static float GetGlobalVolume(bool per);
  static float GetMusicVolume(bool per);
  static float GetEffectVolume(bool per);
  static void SetGlobalVolume(float volume, bool per);   // applied, not stored
  static void SaveGlobalVolume(float volume, bool per);  // stored, not applied
  static void SetMusicVolume(float volume, bool per);
  static void SaveMusicVolume(float volume, bool per);  // the playing music keeps its volume
  static void SetEffectVolume(float volume, bool per);
  static void SaveEffectVolume(float volume, bool per);

  static void SetGlobalMute(bool mute);
  static void SetMusicMute(bool mute);
  static void SetEffectMute(bool mute);
  static bool IsMute(const std::string& key);
  static bool IsGlobalMute();
  static bool IsMusicMute();
  static bool IsEffectMute();

  // Playing throws std::logic_error when the matching load function is not installed.
  static AudioSource* PlayEffect(const std::string& name, float volume);
  static AudioSource* PlayClick();
  static Task<Ref<AudioSource>> PlayEffectAsync(std::string name, float volume);
  static Task<Ref<AudioSource>> PlayClickAsync();
  static void StopEffect();
  static AudioSource* PlayMusic(const std::string& name, float volume);
  static Task<Ref<AudioSource>> PlayMusicAsync(std::string name, float volume);
  static void StopBgm();
  static void PauseBgm();
  static void ResumeBgm();
  static void StopAll();

  static std::shared_ptr<AudioEvent> GetAudioEvent(AudioSource* source);
  static void RecycleAudioEvent(AudioEvent* audioEvent);
  static void StopEvent(AudioSource* source);

  // What the manager holds, for inspection.
  static GameObject* mRoot();
  static GameObject* eRoot();
  static AudioSource* musicAudioSource();
  static std::vector<AudioSource*> useAudioSource();
  static std::vector<AudioSource*> unuseAudioSource();
  static const std::vector<std::shared_ptr<AudioEvent>>& useAudioEvents();
  static const std::deque<std::shared_ptr<AudioEvent>>& unuseAudioEvents();
  static std::optional<std::string> musicName();
  static float tempEffectVolume();
  static float tempMusicVolume();

  // The per-frame pass over the hook sets; only the singleton instance runs it.
  void OnFrame() override;

 private:
  static void Reclaim();
  static AudioSource* TakeEffectSource();
};

// The manager's hook-set operations as members of an audio source.
struct AudioSourceExtension {
  static std::shared_ptr<AudioEvent> GetAudioEvent(AudioSource* source) {
    return AudioManager::GetAudioEvent(source);
  }
  static void StopEvent(AudioSource* source) { AudioManager::StopEvent(source); }
};

}  // namespace hs
