/*
 * Plays one looping music track and overlapping effects through reused audio sources, and fires
 * timed hooks as those sources play. Manager operations enter through State(), which runs SetUp
 * when there is no live component; the helpers behind them and the frame pass use RawState(). An
 * effect goes from the load function to TakeEffectSource and Play, and Reclaim makes its source
 * idle again when a later effect starts. A hook set goes from GetAudioEvent through the per-frame
 * Update to Recycle. Volumes exist twice, stored in the preferences and in force in the state, and
 * the two can differ.
 */
#include "services/audio_manager.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "platform/prefs/player_prefs.h"

namespace hs {

namespace {

// Belongs to the current Runtime. SetUp leaves the load functions and both hook-set lists alone,
// so these outlast a destroyed root object.
struct AudioManagerState {
  // The component the set-up ran for: none before the first use, and none again once it is
  // destroyed (with the root object, say), when the next entry runs the set-up for a fresh one.
  Ref<AudioManager> manager;
  Ref<GameObject> mRoot;
  Ref<GameObject> eRoot;
  // Idle effect sources, queued at the back and reused from the front.
  std::deque<Ref<AudioSource>> unuseAudioSource;
  std::vector<Ref<AudioSource>> useAudioSource;
  Ref<AudioSource> musicAudioSource;
  std::vector<std::shared_ptr<AudioEvent>> useAudioEvents;
  std::deque<std::shared_ptr<AudioEvent>> unuseAudioEvents;
  std::optional<std::string> musicName;
  // In force for the next sound started; the stored value differs after a Set without a Save.
  float tempEffectVolume = 0;
  float tempMusicVolume = 0;
  AudioManager::LoadFunction load;
  AudioManager::LoadAsyncFunction loadAsync;
};

AudioManagerState& RawState() {
  return Runtime::Current().State<AudioManagerState>();
}

GameObject* Child(const char* name, Transform& root) {
  GameObject* child = GameObject::Create(name);
  child->transform().SetParent(&root);
  return child;
}

// The first-use set-up: "Music" and "Effect" under the manager's root object, the stored master
// volume applied, the volumes in force read, the stored switches applied and written back. Run
// again for a fresh component, it remakes only what was destroyed with the old one.
void SetUp(AudioManagerState& s) {
  s.tempEffectVolume = 0;
  s.tempMusicVolume = 0;
  AudioManager* manager = AudioManager::Instance();
  // Set before the rest: the set-up below calls operations that come back here.
  s.manager = Ref<AudioManager>(manager);
  Transform& root = manager->transform();
  if (!s.mRoot) s.mRoot = Ref<GameObject>(Child("Music", root));
  if (!s.eRoot) s.eRoot = Ref<GameObject>(Child("Effect", root));
  if (!s.musicAudioSource) {
    s.musicAudioSource = Ref<AudioSource>(s.mRoot->AddComponent<AudioSource>());
    // The new source plays nothing: the same name starts its track again.
    s.musicName.reset();
  }
  std::erase_if(s.useAudioSource, [](const Ref<AudioSource>& r) { return !r; });
  std::erase_if(s.unuseAudioSource, [](const Ref<AudioSource>& r) { return !r; });
  AudioListener::set_volume(AudioManager::GetGlobalVolume(false));
  s.tempMusicVolume = AudioManager::GetMusicVolume(false);
  s.tempEffectVolume = AudioManager::GetEffectVolume(false);
  // Comes after the stored volume is applied above: with the switch on, this brings the listener
  // down to 0 again.
  AudioManager::SetGlobalMute(AudioManager::IsGlobalMute());
  AudioManager::SetMusicMute(AudioManager::IsMusicMute());
  AudioManager::SetEffectMute(AudioManager::IsEffectMute());
}

// The state after the set-up, on every entry of the manager (getters too).
AudioManagerState& State() {
  auto& s = RawState();
  if (!s.manager) SetUp(s);
  return s;
}

// The volume in 0..1, or none when it is outside after the percent conversion.
std::optional<float> Accepted(float volume, bool per) {
  // With `per`, 50 becomes 0.5 and passes, while 150 becomes 1.5 and gives none, as does 50
  // without `per`.
  if (per) volume /= 100;
  // Negating the range test refuses NaN too, for which both comparisons are false.
  if (!(volume >= 0 && volume <= 1)) return std::nullopt;
  return volume;
}

AudioClip* AsClip(Object* loaded) {
  return dynamic_cast<AudioClip*>(loaded);
}

// Gives a reference into the state. Callers copy it before calling, because a load function may
// itself call OnLoad and replace the one being run.
const AudioManager::LoadFunction& RequireLoad(AudioManagerState& s, const char* operation) {
  if (!s.load)
    throw std::logic_error(std::string("AudioManager.") + operation +
                           ": no load function installed (call AudioManager.OnLoad first)");
  return s.load;
}

const AudioManager::LoadAsyncFunction& RequireLoadAsync(AudioManagerState& s,
                                                        const char* operation) {
  if (!s.loadAsync)
    throw std::logic_error(std::string("AudioManager.") + operation +
                           ": no asynchronous load function installed (call "
                           "AudioManager.OnLoadAsync first)");
  return s.loadAsync;
}

std::vector<AudioSource*> Live(const auto& list) {
  std::vector<AudioSource*> out;
  for (const Ref<AudioSource>& r : list)
    if (AudioSource* s = r.get()) out.push_back(s);
  return out;
}

}  // namespace

// ---- AudioEvent -----------------------------------------------------------------------------

AudioEvent& AudioEvent::SetAudioSource(AudioSource* s) {
  source_ = Ref<AudioSource>(s);
  return *this;
}

AudioEvent& AudioEvent::AddEvent(float time, std::function<void()> hook) {
  isUsing_ = true;
  items_.push_back(AudioEventItem{time, std::move(hook), false});
  return *this;
}

AudioEvent& AudioEvent::OnStart(std::function<void()> hook) {
  return AddEvent(0, std::move(hook));
}

// The length is read now, so the clip must already be on the source; without one the hook gets
// time 0 and fires as OnStart's would. If no pass sees the position reach the length,
// FireRemaining fires the hook once the source stops.
AudioEvent& AudioEvent::OnComplete(std::function<void()> hook) {
  AudioSource* s = source_.get();
  AudioClip* clip = s ? s->clip() : nullptr;
  return AddEvent(clip ? clip->length() : 0.0f, std::move(hook));
}

AudioEvent& AudioEvent::ClearEvents() {
  items_.clear();
  return *this;
}

void AudioEvent::Clear(bool callAllHook) {
  isUsing_ = false;
  if (callAllHook) FireRemaining();
  Recycle();
}

namespace {

// A hook runs on a copy: it may clear or extend the list it came from.
void Fire(std::function<void()> hook) {
  if (!hook) return;
  try {
    hook();
  } catch (const std::exception& e) {
    // One failing hook does not hold up the others, nor the recycling of its set.
    Log::LogError(std::string("Unhandled error in an audio event hook: ") + e.what());
  }
}

}  // namespace

// Fires in the order added, whatever the times. The size is read again at each step, so a hook
// added by another hook fires in the same loop, and clearing the list ends it.
void AudioEvent::FireRemaining() {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].complete) continue;
    // Marked before the call, so that a hook which comes back here, through Clear(true) for
    // instance, does not fire itself again.
    items_[i].complete = true;
    Fire(items_[i].hook);
  }
}

void AudioEvent::Update() {
  AudioSource* s = source_.get();
  if (!isUsing_ || !s) return;
  if (s->isPlaying()) {
    const double position = s->time();
    // Last added first, so hooks due in the same pass fire newest first.
    for (size_t i = items_.size(); i-- > 0;) {
      if (i >= items_.size()) continue;
      AudioEventItem& item = items_[i];
      // At position 1.2, hooks added at 0, 1 and 2 give this: the one at 2 waits, then those at 1
      // and 0 fire in that order.
      if (item.complete || item.time > position) continue;
      item.complete = true;
      // The hook is passed by value and `item` is not touched afterwards, since the call may free
      // or move the list's storage.
      Fire(item.hook);
    }
    return;
  }
  isUsing_ = false;
  FireRemaining();
  Recycle();
}

void AudioEvent::Recycle() {
  source_ = Ref<AudioSource>();
  items_.clear();
  AudioManager::RecycleAudioEvent(this);
}

// ---- AudioManager ---------------------------------------------------------------------------

void AudioManager::OnLoad(LoadFunction load) {
  State().load = std::move(load);
}

void AudioManager::OnLoadAsync(LoadAsyncFunction loadAsync) {
  State().loadAsync = std::move(loadAsync);
}

// Reads the preference, not the volume in force: after SetGlobalVolume(0.5, false) alone it still
// gives the value stored before. The two getters below work alike.
float AudioManager::GetGlobalVolume(bool per) {
  State();
  return PlayerPrefs::GetFloat(GLOBALVOLUMEKEY, 1) * (per ? 100.0f : 1.0f);
}
float AudioManager::GetMusicVolume(bool per) {
  State();
  return PlayerPrefs::GetFloat(MUSICVOLEMEKEY, 1) * (per ? 100.0f : 1.0f);
}
float AudioManager::GetEffectVolume(bool per) {
  State();
  return PlayerPrefs::GetFloat(EFFECTVOLUMEKEY, 1) * (per ? 100.0f : 1.0f);
}

void AudioManager::SetGlobalVolume(float volume, bool per) {
  State();
  if (auto v = Accepted(volume, per)) AudioListener::set_volume(*v);
}

void AudioManager::SaveGlobalVolume(float volume, bool per) {
  State();
  if (auto v = Accepted(volume, per)) PlayerPrefs::SetFloat(GLOBALVOLUMEKEY, *v);
}

void AudioManager::SetMusicVolume(float volume, bool per) {
  auto& s = State();
  auto v = Accepted(volume, per);
  if (!v) return;
  s.tempMusicVolume = *v;
  if (AudioSource* music = s.musicAudioSource.get()) music->set_volume(*v);
}

// The next track started uses the new value, because tempMusicVolume changes along with the
// preference.
void AudioManager::SaveMusicVolume(float volume, bool per) {
  auto& s = State();
  auto v = Accepted(volume, per);
  if (!v) return;
  s.tempMusicVolume = *v;
  PlayerPrefs::SetFloat(MUSICVOLEMEKEY, *v);
}

void AudioManager::SetEffectVolume(float volume, bool per) {
  auto& s = State();
  auto v = Accepted(volume, per);
  if (!v) return;
  s.tempEffectVolume = *v;
  for (AudioSource* source : Live(s.useAudioSource)) source->set_volume(*v);
}

void AudioManager::SaveEffectVolume(float volume, bool per) {
  auto& s = State();
  auto v = Accepted(volume, per);
  if (!v) return;
  s.tempEffectVolume = *v;
  PlayerPrefs::SetFloat(EFFECTVOLUMEKEY, *v);
}

// Unmuting returns to the stored volume. With 0.8 stored and 0.3 applied by SetGlobalVolume,
// muting and unmuting gives 0.8.
void AudioManager::SetGlobalMute(bool mute) {
  State();
  AudioListener::set_volume(mute ? 0.0f : GetGlobalVolume(false));
  PlayerPrefs::SetInt(GLOBALKEY, mute ? 1 : 0);
}

void AudioManager::SetMusicMute(bool mute) {
  auto& s = State();
  if (AudioSource* music = s.musicAudioSource.get()) music->set_mute(mute);
  PlayerPrefs::SetInt(MUSICKEY, mute ? 1 : 0);
}

void AudioManager::SetEffectMute(bool mute) {
  auto& s = State();
  for (AudioSource* source : Live(s.useAudioSource)) source->set_mute(mute);
  // Idle sources are included because TakeEffectSource sets the switch only on a source it
  // creates.
  for (AudioSource* source : Live(s.unuseAudioSource)) source->set_mute(mute);
  PlayerPrefs::SetInt(EFFECTKEY, mute ? 1 : 0);
}

bool AudioManager::IsMute(const std::string& key) {
  State();
  // A key that was never stored reads as 0, so sound is on by default.
  return PlayerPrefs::GetInt(key, 0) != 0;
}
bool AudioManager::IsGlobalMute() {
  return IsMute(GLOBALKEY);
}
bool AudioManager::IsMusicMute() {
  return IsMute(MUSICKEY);
}
bool AudioManager::IsEffectMute() {
  return IsMute(EFFECTKEY);
}

// Runs only when an effect is about to start, so finished sources stay in the use list until then.
// The walk goes backwards so that erasing an entry leaves the indexes still to visit unchanged.
void AudioManager::Reclaim() {
  auto& s = RawState();
  auto& use = s.useAudioSource;
  for (size_t i = use.size(); i-- > 0;) {
    AudioSource* source = use[i].get();
    if (!source) {
      // Destroyed with the scene object that held it: nothing left to reuse.
      use.erase(use.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // A paused source keeps its position above 0 and stays in use.
    if (!source->isPlaying() && source->time() == 0) {
      s.unuseAudioSource.push_back(use[i]);
      use.erase(use.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// The source is listed as in use before it plays. Callers must start it without suspending in
// between: a source at position 0 that is not playing looks finished to Reclaim and could be
// handed out twice.
AudioSource* AudioManager::TakeEffectSource() {
  auto& s = RawState();
  AudioSource* source = nullptr;
  while (!source && !s.unuseAudioSource.empty()) {
    source = s.unuseAudioSource.front().get();
    s.unuseAudioSource.pop_front();
  }
  if (!source) {
    GameObject* effect = s.eRoot.get();
    if (!effect) throw std::logic_error("AudioManager: the \"Effect\" object has been destroyed");
    source = effect->AddComponent<AudioSource>();
    // As SetEffectMute left the others, so that a later SetEffectVolume cannot make it heard.
    source->set_mute(AudioManager::IsEffectMute());
  }
  s.useAudioSource.push_back(Ref<AudioSource>(source));
  return source;
}

AudioSource* AudioManager::PlayEffect(const std::string& name, float volume) {
  auto& s = State();
  const LoadFunction load = RequireLoad(s, "PlayEffect");
  const bool muted = IsEffectMute();
  Reclaim();
  // Loaded before a source is taken, so a load that throws uses none up. A result that is no
  // AudioClip gives a null clip, yet a source is still taken and returned.
  AudioClip* clip = AsClip(load(name, std::nullopt));
  AudioSource* source = TakeEffectSource();
  source->set_clip(clip);
  // A volume of 0.5 with an effect volume of 0.8 gives 0.4. An effect started while muted gets 0,
  // so lifting the mute does not bring it in midway.
  source->set_volume((muted ? 0.0f : volume) * RawState().tempEffectVolume);
  source->Play();
  return source;
}

AudioSource* AudioManager::PlayClick() {
  return PlayEffect("Click", 1);
}

Task<Ref<AudioSource>> AudioManager::PlayEffectAsync(std::string name, float volume) {
  auto& s = State();
  const LoadAsyncFunction loadAsync = RequireLoadAsync(s, "PlayEffectAsync");
  // The mute switch is read before the load, so turning it off while the clip loads still leaves
  // this effect at volume 0.
  if (IsEffectMute()) volume = 0;
  Reclaim();
  Ref<Object> loaded = co_await loadAsync(name, std::nullopt);
  AudioSource* source = TakeEffectSource();
  source->set_clip(AsClip(loaded.get()));
  // The effect volume in force when the load completes.
  source->set_volume(volume * RawState().tempEffectVolume);
  source->Play();
  co_return Ref<AudioSource>(source);
}

Task<Ref<AudioSource>> AudioManager::PlayClickAsync() {
  co_return co_await PlayEffectAsync("Click", 1);
}

void AudioManager::StopEffect() {
  auto& s = State();
  for (AudioSource* source : Live(s.useAudioSource)) {
    source->Stop();
    // Without this the next frame pass would find the source stopped and fire its remaining hooks.
    // The source itself stays in the use list until Reclaim runs.
    StopEvent(source);
  }
}

AudioSource* AudioManager::PlayMusic(const std::string& name, float volume) {
  auto& s = State();
  AudioSource* music = s.musicAudioSource.get();
  if (s.musicName == name) return music;
  const LoadFunction load = RequireLoad(s, "PlayMusic");
  // Loaded before anything changes, so a load that fails leaves the music as it was.
  AudioClip* clip = AsClip(load(name, std::nullopt));
  s.musicName = name;
  if (!music) return nullptr;
  music->Stop();
  music->set_clip(clip);
  music->set_volume(s.tempMusicVolume * volume);
  music->set_loop(true);
  music->Play();
  return music;
}

Task<Ref<AudioSource>> AudioManager::PlayMusicAsync(std::string name, float volume) {
  auto& s = State();
  if (s.musicName == name) co_return s.musicAudioSource;
  const LoadAsyncFunction loadAsync = RequireLoadAsync(s, "PlayMusicAsync");
  // Recorded before the load, unlike in PlayMusic, so a second call for the same name during the
  // load does not load it twice.
  s.musicName = name;
  if (AudioSource* music = s.musicAudioSource.get()) music->Stop();
  Ref<Object> loaded;
  try {
    loaded = co_await loadAsync(name, std::nullopt);
  } catch (...) {
    // Forgotten, so that the same call can try again.
    auto& after = RawState();
    // Another call may have recorded a different name during the load; that one stays.
    if (after.musicName == name) after.musicName.reset();
    throw;
  }
  auto& after = RawState();
  AudioSource* music = after.musicAudioSource.get();
  if (!music) co_return Ref<AudioSource>();
  // Overlapping calls are not cancelled: the last load to complete wins.
  music->set_clip(AsClip(loaded.get()));
  music->set_volume(after.tempMusicVolume * volume);
  music->set_loop(true);
  music->Play();
  co_return after.musicAudioSource;
}

// Without the reset, PlayMusic would take the same name as already current and start nothing.
// Hooks on the music source are not dropped here: the next frame pass fires those left, whereas
// StopAll drops them.
void AudioManager::StopBgm() {
  auto& s = State();
  s.musicName.reset();
  if (AudioSource* music = s.musicAudioSource.get()) music->Stop();
}

void AudioManager::PauseBgm() {
  if (AudioSource* music = State().musicAudioSource.get()) music->Pause();
}

void AudioManager::ResumeBgm() {
  if (AudioSource* music = State().musicAudioSource.get()) music->Play();
}

void AudioManager::StopAll() {
  auto& s = State();
  if (AudioSource* music = s.musicAudioSource.get()) {
    music->Stop();
    StopEvent(music);
  }
  StopEffect();
}

std::shared_ptr<AudioEvent> AudioManager::GetAudioEvent(AudioSource* source) {
  auto& s = State();
  std::shared_ptr<AudioEvent> e;
  if (s.unuseAudioEvents.empty()) {
    e = std::make_shared<AudioEvent>();
  } else {
    e = std::move(s.unuseAudioEvents.front());
    s.unuseAudioEvents.pop_front();
  }
  s.useAudioEvents.push_back(e);
  e->SetAudioSource(source);
  return e;
}

void AudioManager::RecycleAudioEvent(AudioEvent* audioEvent) {
  auto& s = State();
  auto& use = s.useAudioEvents;
  auto it = std::find_if(use.begin(), use.end(),
                         [audioEvent](const auto& e) { return e.get() == audioEvent; });
  // A set already recycled is not found, so recycling it twice cannot queue it twice and later
  // give it to two sources.
  if (it == use.end()) return;
  std::shared_ptr<AudioEvent> keep = std::move(*it);
  use.erase(it);
  s.unuseAudioEvents.push_back(std::move(keep));
}

void AudioManager::StopEvent(AudioSource* source) {
  auto& use = State().useAudioEvents;
  // Recycle erases the entry at i, which leaves the lower indexes in place. The hooks are dropped
  // unfired.
  for (size_t i = use.size(); i-- > 0;) {
    if (i >= use.size()) continue;
    std::shared_ptr<AudioEvent> e = use[i];
    if (e->source_.get() != source) continue;
    e->isUsing_ = false;
    e->Recycle();
  }
}

GameObject* AudioManager::mRoot() {
  return State().mRoot.get();
}
GameObject* AudioManager::eRoot() {
  return State().eRoot.get();
}
AudioSource* AudioManager::musicAudioSource() {
  return State().musicAudioSource.get();
}
std::vector<AudioSource*> AudioManager::useAudioSource() {
  return Live(State().useAudioSource);
}
std::vector<AudioSource*> AudioManager::unuseAudioSource() {
  return Live(State().unuseAudioSource);
}
// Refers to the live list, which changes whenever a set is taken or recycled; copy it before doing
// either in a loop.
const std::vector<std::shared_ptr<AudioEvent>>& AudioManager::useAudioEvents() {
  return State().useAudioEvents;
}
const std::deque<std::shared_ptr<AudioEvent>>& AudioManager::unuseAudioEvents() {
  return State().unuseAudioEvents;
}
std::optional<std::string> AudioManager::musicName() {
  return State().musicName;
}
float AudioManager::tempEffectVolume() {
  return State().tempEffectVolume;
}
float AudioManager::tempMusicVolume() {
  return State().tempMusicVolume;
}

void AudioManager::OnFrame() {
  if (instance() != this) return;
  // RawState rather than State, so that a frame pass does not itself start the set-up.
  auto& s = RawState();
  if (s.useAudioEvents.empty()) return;
  // From the last to the first: a set may recycle itself during its pass.
  for (size_t i = s.useAudioEvents.size(); i-- > 0;) {
    // A hook may recycle several sets at once, which can leave i beyond the end.
    if (i >= s.useAudioEvents.size()) continue;
    std::shared_ptr<AudioEvent> e = s.useAudioEvents[i];
    e->Update();
  }
}

}  // namespace hs
