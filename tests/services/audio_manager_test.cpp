// The audio manager on the manual clock, with clips made at test time: a 2.5-second tone and a
// short click. What is heard is measured in the WAV output of the run.
#include "services/audio_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_engine.h"
#include "platform/audio/audio_fixture.h"
#include "platform/core/frame_loop.h"
#include "platform/prefs/player_prefs.h"

namespace hs {
namespace {

using testing::ReadBytes;
using testing::Rms;
using testing::WriteTone;

// Gives a test its own directory, a WAV-file engine and two decoded clips. The manager itself is
// not touched here, so a test can still store preferences before the first call sets it up.
class AudioManagerTest : public testing::RuntimeTest {
 protected:
  AudioManagerTest() {
    // The counter separates tests within one process, and the process id separates processes
    // running side by side.
    static int runs = 0;
    dir = std::filesystem::temp_directory_path() /
          ("hs-audio-manager-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
    std::filesystem::create_directories(dir);
    // The output has to be chosen before Current() is asked for the engine, so that the run is
    // written to the file Heard() reads.
    AudioEngine::Configure({AudioOutputKind::WavFile, dir / "run.wav"});
    engine = AudioEngine::Current();
    WriteTone(dir / "tone.wav", 2.5);
    // 0.05 seconds is three frames of 1/60, so a click is over after a few frames while the tone
    // still plays.
    WriteTone(dir / "click.wav", 0.05, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 1000);
    clips["Tone"] = AudioClip::Decode("Tone", ReadBytes(dir / "tone.wav"), "tone.wav");
    clips["Click"] = AudioClip::Decode("Click", ReadBytes(dir / "click.wav"), "click.wav");
  }
  ~AudioManagerTest() override {
    // The runtime goes down before the directory is deleted, because the run's output lies in it.
    rt.reset();
    std::filesystem::remove_all(dir);
  }

  // Installs a load function that hands out the clips and counts its calls.
  void InstallLoad() {
    AudioManager::OnLoad([this](const std::string& name, const std::optional<std::string>& second) {
      loads.push_back(name);
      if (second) secondGiven = true;
      auto it = clips.find(name);
      // An unknown name gives null. The pointer handed out is a plain one: the clips map remains
      // the owner for the length of the test. The cast gives both branches one type.
      return it == clips.end() ? nullptr : static_cast<Object*>(it->second.get());
    });
  }
  // The RMS of the WAV output over the next `frames` frames of 1/60 s, after the first of them:
  // the mixer ramps a change of gain over a few milliseconds.
  double Heard(int frames) {
    // Brings the mixer up to the present clock; otherwise the start position would lag behind and
    // the window would take in older sound.
    engine->CatchUp();
    const int64_t start = engine->renderedFrames() + AudioEngine::kRate / 60;
    Frames(frames);
    engine->CatchUp();
    const int64_t end = engine->renderedFrames();
    SF_INFO info{};
    const std::vector<float> data = testing::ReadWav(dir / "run.wav", info);
    if (info.channels == 0) throw std::runtime_error("the WAV output does not open");
    // The file must hold exactly what the engine says it rendered, or the positions below would
    // not match the samples.
    EXPECT_EQ(info.frames, end);
    // Keeps the subspan inside the data. Calling with a single frame leaves an empty window, since
    // the first frame is skipped, and gives 0.
    if (end <= start || info.frames < end) return 0;
    // Samples of the channels are interleaved, so frame positions are multiplied by the channel
    // count.
    return Rms(
        std::span<const float>(data).subspan(static_cast<size_t>(start * info.channels),
                                             static_cast<size_t>((end - start) * info.channels)));
  }
  static std::vector<std::string> ChildrenOf(GameObject* object) {
    std::vector<std::string> names;
    for (int i = 0; i < object->transform().childCount(); ++i)
      names.push_back(object->transform().GetChild(i)->gameObject()->name());
    return names;
  }
  // Counts used and free sources alike, which lets tests tell reuse from a new component.
  static int SourcesOnEffect() {
    return static_cast<int>(AudioManager::eRoot()->GetComponents<AudioSource>().size());
  }

  std::filesystem::path dir;
  std::shared_ptr<AudioEngine> engine;
  std::map<std::string, std::shared_ptr<AudioClip>> clips;
  // Names in the order they were asked for, repeats included; a play that needs no load adds
  // nothing.
  std::vector<std::string> loads;
  bool secondGiven = false;
};

// The flag of the getters selects the scale: false gives a fraction, 1 here, and true a
// percentage, 100. The first getter already builds the root object with its two children. Music
// owns one source from the start, whereas effect sources are made on demand.
TEST_F(AudioManagerTest, FirstUseBuildsTheSceneAndReadsTheDefaults) {
  EXPECT_EQ(AudioManager::GetGlobalVolume(false), 1);
  EXPECT_EQ(AudioManager::GetMusicVolume(true), 100);
  EXPECT_EQ(AudioManager::GetEffectVolume(true), 100);
  EXPECT_FALSE(AudioManager::IsGlobalMute());
  EXPECT_FALSE(AudioManager::IsMusicMute());
  EXPECT_FALSE(AudioManager::IsEffectMute());

  GameObject* music = AudioManager::mRoot();
  GameObject* effect = AudioManager::eRoot();
  GameObject* root = GameObject::Find("RootManager");
  ASSERT_TRUE(music && effect && root);
  EXPECT_EQ(music->name(), "Music");
  EXPECT_EQ(effect->name(), "Effect");
  EXPECT_EQ(music->transform().parent(), &root->transform());
  EXPECT_EQ(effect->transform().parent(), &root->transform());
  EXPECT_TRUE(root->persistent());
  EXPECT_EQ(root->GetComponent<AudioManager>(), AudioManager::Instance());
  ASSERT_EQ(music->GetComponents<AudioSource>().size(), 1u);
  EXPECT_EQ(music->GetComponent<AudioSource>(), AudioManager::musicAudioSource());
  EXPECT_EQ(SourcesOnEffect(), 0);
  EXPECT_EQ(AudioManager::tempMusicVolume(), 1);
  EXPECT_EQ(AudioManager::tempEffectVolume(), 1);
  // The switches are written back at set-up.
  EXPECT_TRUE(PlayerPrefs::HasKey(AudioManager::GLOBALKEY));
  // The fallback of -1 separates a stored 0 from a key that was not written.
  EXPECT_EQ(PlayerPrefs::GetInt(AudioManager::EFFECTKEY, -1), 0);
}

// The preferences are written before the first manager call because set-up is what reads them. The
// mute value 7 counts as on and is written back as 1.
TEST_F(AudioManagerTest, StoredPreferencesApplyAtFirstUse) {
  PlayerPrefs::SetFloat(AudioManager::GLOBALVOLUMEKEY, 0.5f);
  PlayerPrefs::SetFloat(AudioManager::MUSICVOLEMEKEY, 0.25f);
  PlayerPrefs::SetFloat(AudioManager::EFFECTVOLUMEKEY, 0.75f);
  PlayerPrefs::SetInt(AudioManager::MUSICKEY, 7);  // any non-zero value mutes
  EXPECT_FLOAT_EQ(AudioManager::tempMusicVolume(), 0.25f);
  EXPECT_FLOAT_EQ(AudioManager::tempEffectVolume(), 0.75f);
  EXPECT_FLOAT_EQ(engine->listenerVolume(), 0.5f);
  EXPECT_TRUE(AudioManager::musicAudioSource()->mute());
  EXPECT_EQ(PlayerPrefs::GetInt(AudioManager::MUSICKEY), 1);
}

TEST_F(AudioManagerTest, VolumeSettersAndSaversFollowTheirRules) {
  InstallLoad();
  // Both sources exist before the table runs, so the cases can tell a change of the remembered
  // volume from a change on a source.
  AudioSource* music = AudioManager::PlayMusic("Tone", 1);
  AudioSource* effect = AudioManager::PlayEffect("Click", 1);
  using M = AudioManager;
  struct Case {
    const char* what;
    // The setters and savers share one signature and are static, so a plain function pointer can
    // name any of them.
    void (*op)(float, bool);
    float volume;
    bool per;
    // After the call:
    float listener, tempMusic, tempEffect, musicSource, effectSource;
    const char* storedKey;  // the key written, or none
    float stored;
  };
  // Rows start from master 0.8 and 1 for the rest; what differs from that is the effect of the
  // call. Setting music to 50 percent puts 0.5 in the remembered volume and on the source and
  // stores nothing. Saving 0.3 puts it in the remembered volume and the preference but leaves the
  // source at 1. Saving the master at 40 percent stores 0.4 and leaves the listener at 0.8. Values
  // outside the range, and NaN, change nothing and store nothing.
  const Case cases[] = {
      {"set music %", &M::SetMusicVolume, 50, true, 0.8f, 0.5f, 1, 0.5f, 1, nullptr, 0},
      {"set music past 100%", &M::SetMusicVolume, 150, true, 0.8f, 1, 1, 1, 1, nullptr, 0},
      {"save music", &M::SaveMusicVolume, 0.3f, false, 0.8f, 0.3f, 1, 1, 1, M::MUSICVOLEMEKEY,
       0.3f},
      {"save music below 0", &M::SaveMusicVolume, -1, false, 0.8f, 1, 1, 1, 1, nullptr, 0},
      {"set effect", &M::SetEffectVolume, 0.4f, false, 0.8f, 1, 0.4f, 1, 0.4f, nullptr, 0},
      {"save effect below 0", &M::SaveEffectVolume, -0.1f, false, 0.8f, 1, 1, 1, 1, nullptr, 0},
      {"save effect %", &M::SaveEffectVolume, 20, true, 0.8f, 1, 0.2f, 1, 1, M::EFFECTVOLUMEKEY,
       0.2f},
      {"set global", &M::SetGlobalVolume, 0.6f, false, 0.6f, 1, 1, 1, 1, nullptr, 0},
      {"set global NaN", &M::SetGlobalVolume, NAN, false, 0.8f, 1, 1, 1, 1, nullptr, 0},
      {"save global %", &M::SaveGlobalVolume, 40, true, 0.8f, 1, 1, 1, 1, M::GLOBALVOLUMEKEY, 0.4f},
      {"save global past 1", &M::SaveGlobalVolume, 1.5f, false, 0.8f, 1, 1, 1, 1, nullptr, 0},
  };
  const char* keys[] = {M::GLOBALVOLUMEKEY, M::MUSICVOLEMEKEY, M::EFFECTVOLUMEKEY};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // From a known state each time.
    for (const char* key : keys) PlayerPrefs::DeleteKey(key);
    // The setters do not write preferences, so the keys just deleted stay absent. A master of 0.8
    // instead of 1 would reveal a rejected value that fell back to full volume.
    M::SetGlobalVolume(0.8f, false);
    M::SetMusicVolume(1, false);
    M::SetEffectVolume(1, false);
    c.op(c.volume, c.per);
    EXPECT_FLOAT_EQ(engine->listenerVolume(), c.listener);
    EXPECT_FLOAT_EQ(M::tempMusicVolume(), c.tempMusic);
    EXPECT_FLOAT_EQ(M::tempEffectVolume(), c.tempEffect);
    EXPECT_FLOAT_EQ(music->volume(), c.musicSource);
    EXPECT_FLOAT_EQ(effect->volume(), c.effectSource);
    for (const char* key : keys) {
      // Compares the text of the keys and not their addresses, as two equal literals need not
      // share one.
      const bool written = c.storedKey && std::string(key) == c.storedKey;
      EXPECT_EQ(PlayerPrefs::HasKey(key), written) << key;
      if (written) {
        EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat(key), c.stored);
      }
    }
  }
}

// Two master volumes are in play: 0.4 is stored, 0.9 is merely applied. Muting sets the listener
// to 0, and unmuting goes back to the preference, so the applied 0.9 is lost.
TEST_F(AudioManagerTest, UnmutingRestoresTheStoredMasterVolume) {
  AudioManager::SaveGlobalVolume(0.4f, false);
  AudioManager::SetGlobalVolume(0.9f, false);
  EXPECT_FLOAT_EQ(engine->listenerVolume(), 0.9f);
  AudioManager::SetGlobalMute(true);
  EXPECT_EQ(engine->listenerVolume(), 0);
  EXPECT_TRUE(AudioManager::IsGlobalMute());
  EXPECT_EQ(PlayerPrefs::GetInt(AudioManager::GLOBALKEY), 1);
  AudioManager::SetGlobalMute(false);
  EXPECT_FLOAT_EQ(engine->listenerVolume(), 0.4f);
  EXPECT_FALSE(AudioManager::IsGlobalMute());
}

// A muted effect still plays, at volume 0 and with its mute flag set, so it stays in use until it
// stops.
TEST_F(AudioManagerTest, MutedEffectIsSilentAndAReusedSourceIsAudibleAfterUnmuting) {
  InstallLoad();
  AudioManager::SetEffectMute(true);
  AudioSource* first = AudioManager::PlayEffect("Tone", 1);
  EXPECT_EQ(first->volume(), 0);
  EXPECT_TRUE(first->isPlaying());
  EXPECT_LT(Heard(30), 1e-4);
  // A new source takes the switch too, so a volume change does not make it heard.
  AudioManager::SetEffectVolume(0.5f, false);
  EXPECT_TRUE(first->mute());
  EXPECT_LT(Heard(30), 1e-4);
  // Ends the tone early so that the next play can reclaim this source.
  first->Stop();

  AudioManager::SetEffectMute(false);
  EXPECT_FALSE(first->mute());
  AudioSource* again = AudioManager::PlayEffect("Tone", 1);
  EXPECT_EQ(again, first);  // reclaimed and reused, not a new source
  EXPECT_EQ(SourcesOnEffect(), 1);
  // The volume set while muted was remembered and applies to the reused source; the 0 it had
  // before does not stick.
  EXPECT_FLOAT_EQ(again->volume(), 0.5f);
  EXPECT_GT(Heard(30), 0.1);  // a 0.5 sine at half volume: about 0.18
}

TEST_F(AudioManagerTest, MusicLoopsAndTheMasterVolumeScalesTheOutput) {
  InstallLoad();
  AudioSource* music = AudioManager::PlayMusic("Tone", 1);
  EXPECT_TRUE(music->loop());
  // The unscaled level, taken as the reference for the later ratios.
  const double full = Heard(60);
  Frames(90);  // past the 2.5 s end of the clip
  EXPECT_TRUE(music->isPlaying());
  // One second was measured and 90 frames add 1.5, which brings the music to the end of the
  // 2.5-second clip. A position below 1 shows that it wrapped around.
  EXPECT_LT(music->time(), 1.0);
  EXPECT_NEAR(Heard(60), full, full * 0.02);  // still sounding in the second round
  AudioManager::SetGlobalVolume(0.5f, false);
  EXPECT_NEAR(Heard(60) / full, 0.5, 0.02);
  AudioManager::SetGlobalMute(true);
  EXPECT_LT(Heard(30), 1e-4);
  // A silent run would satisfy the comparison with itself above, so the reference must be real
  // sound. A sine of amplitude 0.5 has an RMS of about 0.35.
  EXPECT_GT(full, 0.2);
}

// The use list starts as a, b, c. The next play scans it from the end, moves c and then a to the
// free list, and takes c from the front. That leaves b and c in use and a free, so the play after
// that gets a, and the third finds the free list empty and makes a new source.
TEST_F(AudioManagerTest, FinishedSourcesAreReclaimedFromTheLastAndHandedOutFirstInFirstOut) {
  InstallLoad();
  AudioSource* a = AudioManager::PlayEffect("Click", 1);
  AudioSource* b = AudioManager::PlayEffect("Tone", 1);
  AudioSource* c = AudioManager::PlayEffect("Click", 1);
  EXPECT_EQ(SourcesOnEffect(), 3);
  Frames(10);  // both clicks have ended
  // A paused source does not count as finished as long as its position is above 0; without that
  // rule the next play would take b away and lose the pause.
  b->Pause();  // paused above 0: stays in use
  AudioSource* next = AudioManager::PlayEffect("Click", 1);
  // Reclaimed c, then a; the first of the free list goes out.
  EXPECT_EQ(next, c);
  EXPECT_EQ(AudioManager::unuseAudioSource(), std::vector<AudioSource*>{a});
  EXPECT_EQ(AudioManager::useAudioSource(), (std::vector<AudioSource*>{b, c}));
  EXPECT_EQ(AudioManager::PlayEffect("Click", 1), a);
  AudioSource* fresh = AudioManager::PlayEffect("Click", 1);
  EXPECT_EQ(fresh, AudioManager::useAudioSource().back());
  EXPECT_EQ(SourcesOnEffect(), 4);  // only when the free list is empty
  EXPECT_TRUE(b->isPaused());
}

// Playing the remembered name again neither loads nor starts anything, even when the music is
// paused or stopped. Just StopBgm forgets the name, so the play after it loads again.
TEST_F(AudioManagerTest, MusicRemembersItsNameUntilStopBgm) {
  InstallLoad();
  struct Step {
    const char* what;
    void (*before)();
    size_t loadsAfter;
    bool playingAfter;
  };
  // The steps build on one another and the load counts are running totals, so their order matters:
  // the count goes from 1 to 2 in the last step alone.
  const Step steps[] = {
      {"first start", [] {}, 1, true},
      {"same name again", [] {}, 1, true},
      {"after PauseBgm", [] { AudioManager::PauseBgm(); }, 1, false},
      {"after StopAll", [] { AudioManager::StopAll(); }, 1, false},
      {"after StopBgm", [] { AudioManager::StopBgm(); }, 2, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.before();
    AudioSource* music = AudioManager::PlayMusic("Tone", 0.5f);
    EXPECT_EQ(music, AudioManager::musicAudioSource());
    Frames(3);
    EXPECT_EQ(loads.size(), s.loadsAfter);
    EXPECT_EQ(music->isPlaying(), s.playingAfter);
    EXPECT_EQ(AudioManager::musicName(), "Tone");
  }
  EXPECT_FLOAT_EQ(AudioManager::musicAudioSource()->volume(), 0.5f);
  AudioManager::ResumeBgm();
  AudioManager::StopBgm();
  EXPECT_EQ(AudioManager::musicName(), std::nullopt);
  // Playing by name passes no second argument to the load function.
  EXPECT_FALSE(secondGiven);
}

// A missing load function is a logic error whose text points to OnLoad. It is raised before any
// state changes: no music name is remembered and no effect source is made.
TEST_F(AudioManagerTest, LoadResultsThatAreNoClipAndMissingLoadFunctions) {
  try {
    AudioManager::PlayEffect("Click", 1);
    ADD_FAILURE() << "played without a load function";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("OnLoad"), std::string::npos) << e.what();
  }
  EXPECT_THROW(AudioManager::PlayMusic("Tone", 1), std::logic_error);
  EXPECT_EQ(AudioManager::musicName(), std::nullopt);
  EXPECT_EQ(SourcesOnEffect(), 0);

  GameObject* notAClip = GameObject::Create("NotAClip");
  AudioManager::OnLoad([notAClip](const std::string&, const std::optional<std::string>&) {
    // An object of another kind is treated as no clip: the caller still gets a source, but an
    // empty one that does not play.
    return static_cast<Object*>(notAClip);
  });
  AudioSource* s = AudioManager::PlayEffect("Click", 1);
  EXPECT_EQ(s->clip(), nullptr);
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(AudioManager::PlayEffect("Click", 1), s);  // reclaimed like any other
}

// Hooks fire by playback position. At 60 frames a second, frame 1 fires the start hook, frame 30
// reaches 0.5, where b runs before a because the later addition goes first, and frame 60 reaches 1
// and fires c. After 149 frames the position is about 2.48 and nothing more has run; two further
// frames pass the clip's end.
TEST_F(AudioManagerTest, HooksFireAtTheirPositionsNewestFirstWithinAFrame) {
  InstallLoad();
  AudioSource* s = AudioManager::PlayEffect("Tone", 1);
  std::vector<std::string> fired;
  auto e = AudioManager::GetAudioEvent(s);
  // Takes the text by value, since the hook runs long after the argument is gone.
  auto note = [&fired](std::string what) { return [&fired, what] { fired.push_back(what); }; };
  e->OnStart(note("start")).AddEvent(0.5f, note("a")).AddEvent(0.5f, note("b"));
  e->AddEvent(1, note("c")).OnComplete(note("end"));
  // OnComplete places its hook at the length of the clip.
  EXPECT_FLOAT_EQ(e->items().back().time, 2.5f);
  Frames(1);
  EXPECT_EQ(fired, std::vector<std::string>{"start"});
  Frames(29);  // 0.5 s
  EXPECT_EQ(fired, (std::vector<std::string>{"start", "b", "a"}));
  Frames(30);
  EXPECT_EQ(fired.back(), "c");
  Frames(89);
  EXPECT_EQ(fired.size(), 4u);
  // The clip ends before its position reads 2.5: the hook fires in the pass that sees it stopped.
  Frames(2);
  EXPECT_EQ(fired.back(), "end");
  EXPECT_TRUE(AudioManager::useAudioEvents().empty());
  ASSERT_EQ(AudioManager::unuseAudioEvents().size(), 1u);
  // A set that has fired its last hook goes back to the free list, emptied and detached from its
  // source. A pointer kept by the caller may therefore later belong to another source.
  EXPECT_EQ(AudioManager::unuseAudioEvents().front(), e);
  EXPECT_TRUE(e->items().empty());
  EXPECT_EQ(e->source(), nullptr);
  EXPECT_EQ(AudioManager::GetAudioEvent(s), e);  // recycled first in, first out
}

// Looks at the ways a hook set can end early: some fire what is left, others drop it. In each case
// the set must leave the use list and enter the free list exactly once.
TEST_F(AudioManagerTest, StoppingPausingAndClearingHookSets) {
  InstallLoad();
  AudioSource* music = AudioManager::PlayMusic("Tone", 1);
  AudioSource* effect = AudioManager::PlayEffect("Tone", 1);
  std::vector<std::string> fired;
  auto note = [&fired](std::string what) { return [&fired, what] { fired.push_back(what); }; };

  struct Case {
    const char* what;
    void (*act)(AudioSource* music, AudioSource* effect, AudioEvent& e);
    // Chooses which source carries the armed set; the other source gets an unarmed one.
    bool onMusic;
    std::vector<std::string> fired;
  };
  const Case cases[] = {
      {"PauseBgm fires the rest on the next frame, first to last",
       [](AudioSource*, AudioSource*, AudioEvent&) { AudioManager::PauseBgm(); },
       true,
       {"x", "y"}},
      {"StopAll drops the music's sets",
       [](AudioSource*, AudioSource*, AudioEvent&) { AudioManager::StopAll(); },
       true,
       {}},
      {"StopEffect drops the effects' sets",
       [](AudioSource*, AudioSource*, AudioEvent&) { AudioManager::StopEffect(); },
       false,
       {}},
      {"StopEvent drops the source's sets",
       [](AudioSource*, AudioSource* fx, AudioEvent&) { AudioManager::StopEvent(fx); },
       false,
       {}},
      {"Clear(true) fires the rest",
       [](AudioSource*, AudioSource*, AudioEvent& e) { e.Clear(true); },
       false,
       {"x", "y"}},
      {"Clear(false) fires nothing",
       [](AudioSource*, AudioSource*, AudioEvent& e) { e.Clear(false); },
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes what the previous case did to the music, and the effect is restarted next, so both
    // sources play when the hooks are added.
    AudioManager::ResumeBgm();
    effect->Play();
    fired.clear();
    auto e = AudioManager::GetAudioEvent(c.onMusic ? music : effect);
    // Both positions lie past the end of the 2.5-second clip, so hooks that fire within the single
    // frame below were released by the action and not by playback.
    e->AddEvent(10, note("x")).AddEvent(20, note("y"));
    auto idle = AudioManager::GetAudioEvent(c.onMusic ? effect : music);  // unarmed: left alone
    c.act(music, effect, *e);
    Frames(1);
    EXPECT_EQ(fired, c.fired);
    // Counts how often the set is in the free list; a second entry would let two callers receive
    // the same set.
    auto freed = [&e] {
      const auto& unuse = AudioManager::unuseAudioEvents();
      return std::count(unuse.begin(), unuse.end(), e);
    };
    const auto& use = AudioManager::useAudioEvents();
    EXPECT_EQ(std::count(use.begin(), use.end(), e), 0);
    EXPECT_EQ(freed(), 1);
    AudioManager::RecycleAudioEvent(e.get());  // no longer in use: ignored
    EXPECT_EQ(freed(), 1);
    // The unarmed set has no hooks that could end it, so it is handed back here and does not pile
    // up over the cases.
    AudioManager::RecycleAudioEvent(idle.get());
  }
}

// Loads finish when the test says so, which lets it change volume, mute and track between a call
// and its completion. Requests are numbered in call order: 0 and 1 are clicks, 2 and 3 music, 4 a
// failing effect, 5 failing music.
TEST_F(AudioManagerTest, AsynchronousPlayUsesTheVolumeInForceWhenTheLoadCompletes) {
  // One pending load per call, completed by the test.
  std::vector<TaskCompletionSource<Ref<Object>>> pending;
  AudioManager::OnLoadAsync([&pending](const std::string&, const std::optional<std::string>&) {
    pending.emplace_back();
    return pending.back().GetTask();
  });
  auto clip = [this](const char* name) { return Ref<Object>(clips[name].get()); };
  auto effect = AudioManager::PlayEffectAsync("Click", 1);
  // Changed after the call and before the load completes; the source must take 0.5 and not the 1
  // in force at the call.
  AudioManager::SetEffectVolume(0.5f, false);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_FALSE(effect.IsCompleted());
  pending[0].SetResult(clip("Click"));
  ASSERT_TRUE(effect.IsCompleted());
  AudioSource* s = effect.Result().get();
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->volume(), 0.5f);
  EXPECT_TRUE(s->isPlaying());

  // Muted when called: silent whatever happens before the load completes.
  AudioManager::SetEffectMute(true);
  auto muted = AudioManager::PlayEffectAsync("Click", 1);
  AudioManager::SetEffectMute(false);
  pending[1].SetResult(clip("Click"));
  // Unlike the volume, the mute switch is read at the time of the call, so unmuting before
  // completion does not bring the sound back.
  EXPECT_EQ(muted.Result()->volume(), 0);

  // Overlapping music loads: each starts its clip when it completes, the last one winning.
  auto first = AudioManager::PlayMusicAsync("Tone", 1);
  auto second = AudioManager::PlayMusicAsync("Click", 1);
  EXPECT_EQ(AudioManager::musicName(), "Click");
  // Completes the later request first. The tone then arrives last and replaces the click on the
  // music source.
  pending[3].SetResult(clip("Click"));
  pending[2].SetResult(clip("Tone"));
  EXPECT_EQ(AudioManager::musicAudioSource()->clip(), clips["Tone"].get());
  EXPECT_TRUE(first.IsCompleted() && second.IsCompleted());
  auto same = AudioManager::PlayMusicAsync("Click", 1);
  EXPECT_TRUE(same.IsCompleted());
  // The repeated name completed at once and asked for no load, so the count stays at 4 and the
  // next request gets index 4.
  EXPECT_EQ(pending.size(), 4u);

  auto failing = AudioManager::PlayEffectAsync("Broken", 1);
  pending[4].SetException(std::make_exception_ptr(std::runtime_error("no such sound")));
  ASSERT_TRUE(failing.state()->IsFaulted());
  // The load's own exception is kept in the task and thrown again when the result is asked for.
  EXPECT_THROW(failing.Result(), std::runtime_error);

  // A music load that fails forgets the name, so the same call tries again.
  auto failingMusic = AudioManager::PlayMusicAsync("Broken", 1);
  EXPECT_EQ(AudioManager::musicName(), "Broken");
  pending[5].SetException(std::make_exception_ptr(std::runtime_error("no such sound")));
  EXPECT_THROW(failingMusic.Result(), std::runtime_error);
  EXPECT_EQ(AudioManager::musicName(), std::nullopt);
}

// The load runs before the music source or the name is touched, so a throw leaves the current
// track as it was.
TEST_F(AudioManagerTest, AFailingMusicLoadLeavesTheMusicPlaying) {
  InstallLoad();
  AudioSource* music = AudioManager::PlayMusic("Tone", 1);
  Frames(6);
  AudioManager::OnLoad([](const std::string&, const std::optional<std::string>&) -> Object* {
    throw std::runtime_error("no such sound");
  });
  EXPECT_THROW(AudioManager::PlayMusic("Other", 1), std::runtime_error);
  EXPECT_EQ(AudioManager::musicName(), "Tone");
  EXPECT_TRUE(music->isPlaying());
  // Six frames are 0.1 seconds. A position still above 0.09 shows that the track went on and was
  // not restarted.
  EXPECT_GT(music->time(), 0.09);
}

// Whatever the script calls first, the set-up runs: a getter too.
class AudioManagerFirstUseTest : public AudioManagerTest,
                                 public ::testing::WithParamInterface<const char*> {};

// Set-up has to be reached from getters as well as setters, so each case makes one call on a fresh
// manager and then checks the scene, the listener volume and the stored switches.
TEST_P(AudioManagerFirstUseTest, AnyFirstCallSetsUpTheManager) {
  // Test parameters are names looked up here, so a name added to the list of cases needs an entry;
  // at() throws for one without.
  const std::map<std::string, std::function<void()>> calls = {
      {"GetGlobalVolume", [] { AudioManager::GetGlobalVolume(false); }},
      {"GetMusicVolume", [] { AudioManager::GetMusicVolume(true); }},
      {"GetEffectVolume", [] { AudioManager::GetEffectVolume(false); }},
      {"IsMute", [] { AudioManager::IsMute(AudioManager::EFFECTKEY); }},
      {"IsGlobalMute", [] { AudioManager::IsGlobalMute(); }},
      {"IsMusicMute", [] { AudioManager::IsMusicMute(); }},
      {"IsEffectMute", [] { AudioManager::IsEffectMute(); }},
      {"SetEffectVolume", [] { AudioManager::SetEffectVolume(0.5f, false); }},
  };
  // Values other than the defaults, stored in advance, so that the checks cannot pass unless
  // set-up has read them.
  PlayerPrefs::SetFloat(AudioManager::GLOBALVOLUMEKEY, 0.5f);
  PlayerPrefs::SetInt(AudioManager::MUSICKEY, 7);
  calls.at(GetParam())();
  GameObject* root = GameObject::Find("RootManager");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(ChildrenOf(root), (std::vector<std::string>{"Music", "Effect"}));
  EXPECT_FLOAT_EQ(AudioListener::volume(), 0.5f);
  // The switches are written back as 1 or 0.
  EXPECT_EQ(PlayerPrefs::GetInt(AudioManager::MUSICKEY), 1);
  EXPECT_EQ(PlayerPrefs::GetInt(AudioManager::EFFECTKEY, -1), 0);
  EXPECT_EQ(PlayerPrefs::GetInt(AudioManager::GLOBALKEY, -1), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, AudioManagerFirstUseTest,
                         ::testing::Values("GetGlobalVolume", "GetMusicVolume", "GetEffectVolume",
                                           "IsMute", "IsGlobalMute", "IsMusicMute", "IsEffectMute",
                                           "SetEffectVolume"));

// Destroying the root kills the component, both children and their sources, while the manager's
// static functions stay callable. The next call has to notice this, build the scene again and
// forget what pointed to the dead objects.
TEST_F(AudioManagerTest, DestroyedRootObjectIsSetUpAgainByTheNextCall) {
  InstallLoad();
  AudioManager::SaveGlobalVolume(0.5f, false);
  AudioManager::SetEffectMute(true);
  AudioManager::PlayMusic("Tone", 1);
  AudioManager::PlayEffect("Click", 1);
  AudioManager::SetGlobalVolume(1, false);  // applied, not stored
  Destroy(GameObject::Find("RootManager"));

  AudioSource* effect = nullptr;
  ASSERT_NO_THROW(effect = AudioManager::PlayEffect("Click", 1));
  GameObject* root = GameObject::Find("RootManager");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetComponent<AudioManager>(), AudioManager::Instance());
  EXPECT_EQ(ChildrenOf(root), (std::vector<std::string>{"Music", "Effect"}));
  EXPECT_EQ(effect->gameObject(), AudioManager::eRoot());
  // The click from before the destruction is gone from the list; a leftover entry would be a
  // pointer to a destroyed source.
  EXPECT_EQ(AudioManager::useAudioSource(), std::vector<AudioSource*>{effect});
  EXPECT_TRUE(effect->mute());                     // the stored switch
  EXPECT_FLOAT_EQ(AudioListener::volume(), 0.5f);  // the stored master volume
  // The new music source plays nothing yet, so the same name starts the track on it.
  AudioSource* music = AudioManager::PlayMusic("Tone", 1);
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->gameObject(), AudioManager::mRoot());
  EXPECT_TRUE(music->isPlaying());
  // The second "Tone" proves that the remembered name did not survive the old music source:
  // otherwise the call would have returned without loading.
  EXPECT_EQ(loads, (std::vector<std::string>{"Tone", "Click", "Click", "Tone"}));

  // The component alone destroyed: the fresh one keeps the children, and the music goes on.
  Destroy(AudioManager::Instance());
  // Any manager call would do to bring about the set-up; this one leaves the music alone.
  AudioManager::StopEffect();
  EXPECT_EQ(root->GetComponent<AudioManager>(), AudioManager::Instance());
  EXPECT_EQ(ChildrenOf(root), (std::vector<std::string>{"Music", "Effect"}));
  // With the children still there, the fresh component takes over the existing music source and
  // its name instead of making a second pair.
  EXPECT_EQ(AudioManager::musicAudioSource(), music);
  EXPECT_TRUE(music->isPlaying());
  EXPECT_EQ(AudioManager::musicName(), "Tone");
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace hs
