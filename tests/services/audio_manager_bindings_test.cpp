// The audio manager as a script sees it, frame by frame on the manual clock.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_fixture.h"
#include "platform/platform_bindings.h"
#include "platform/script/bind.h"
#include "services/audio_manager.h"
#include "services/services_bindings.h"
#include "support/lua_prelude.h"
#include "support/script_test.h"

namespace hs {
namespace {

// Gives each test a script domain with the platform and service bindings, two decoded clips and a
// Lua log that callbacks write to. Tests run Lua chunks, advance frames from C++ and read the log
// back.
class AudioManagerBindingsTest : public testing::ScriptTest {
 protected:
  AudioManagerBindingsTest() {
    auto dir = rt->persistentDataPath();
    testing::WriteTone(dir / "tone.wav", 2.5);
    testing::WriteTone(dir / "click.wav", 0.05);
    clips["Tone"] = AudioClip::Decode("Tone", testing::ReadBytes(dir / "tone.wav"), "tone.wav");
    clips["Click"] = AudioClip::Decode("Click", testing::ReadBytes(dir / "click.wav"), "c.wav");
    domain = std::make_shared<script::ScriptDomain>();
    domain->SetCheckStackBalance(true);
    RegisterPlatformBindings(*domain);
    RegisterServicesBindings(*domain);
    // The clips of the test, as a script's loader would hand them out.
    domain->Function("TestClip", [this](std::string name) -> AudioClip* {
      // The script gets a plain pointer while the map keeps ownership; an unknown name gives a
      // null pointer.
      auto it = clips.find(name);
      return it == clips.end() ? nullptr : it->second.get();
    });
    domain->Function("TestClipTask", [this](std::string name) {
      // Each call replaces the pending load, so the test can complete just the latest one.
      // pendingName records which clip was asked for.
      pending = TaskCompletionSource<Ref<AudioClip>>();
      pendingName = std::move(name);
      return pending.GetTask();
    });
    Run(testing::kLuaPrelude);
    Run("log = {} function note(s) log[#log + 1] = s end");
  }
  std::string Log() {
    // Empties the log as it reads it, so each check sees only what was noted since the one before.
    Run("Joined = table.concat(log, ' ') log = {}");
    return domain->Global("Joined").As<std::string>();
  }

  std::map<std::string, std::shared_ptr<AudioClip>> clips;
  TaskCompletionSource<Ref<AudioClip>> pending;
  std::string pendingName;
};

TEST_F(AudioManagerBindingsTest, ConstantsVolumesAndSwitches) {
  // 40 with the percent flag is stored as 0.4; the comparison allows a small error because a float
  // 0.4 differs from Lua's double. The effect volume of -0.1 is out of range and still reads 100
  // afterwards. Global mute shows up as a listener volume of 0.
  Run(R"(
    local M = AudioManager
    cases({{M.GLOBALVOLUMEKEY, 'SetVolume'}, {M.MUSICVOLEMEKEY, 'SetMusicVolume'},
           {M.EFFECTVOLUMEKEY, 'SetEffectVolume'}, {M.GLOBALKEY, 'SetGlobalMute'},
           {M.MUSICKEY, 'SetMusicMute'}, {M.EFFECTKEY, 'SetEffectMute'},
           {M.GetGlobalVolume(true), 100}, {M.GetMusicVolume(), 1}, {M.musicName, nil}})
    M.SaveMusicVolume(40, true)
    M.SaveEffectVolume(-0.1, false)
    M.SetGlobalMute(true)
    cases({{math.abs(M.GetMusicVolume(false) - 0.4) < 1e-6, true}, {M.GetEffectVolume(true), 100},
           {M.IsGlobalMute(), true}, {M.IsMute('SetGlobalMute'), true}, {M.IsMusicMute(), false},
           {AudioListener.volume, 0}})
  )");
  EXPECT_NEAR(AudioManager::tempMusicVolume(), 0.4, 1e-6);
}

TEST_F(AudioManagerBindingsTest, LoadFunctionsAreTheScriptsAndOnlyClipsCount) {
  // Without a load function the direct call raises at once, while the asynchronous one hands back
  // a task that raises when its result is read. A loaded value that is no clip still yields a
  // source, one that has no clip and does not play. The next PlayEffect can then take it again,
  // which is why object and text are the same source.
  Run(R"(
    fails('AudioManager.OnLoad first', AudioManager.PlayEffect, 'Click', 1)
    early = AudioManager.PlayEffectAsync('Click', 1)  -- fails its task
    fails('OnLoadAsync first', function() return early.Result end)
    fails('a function expected', AudioManager.OnLoad, 5)
    AudioManager.OnLoad(function(name, second)
      note(name .. ':' .. tostring(second))
      if name == 'Text' then return 'not a clip' end
      if name == 'Object' then return GameObject.new('Thing') end
      return TestClip(name)
    end)
    click = AudioManager.PlayClick()
    text = AudioManager.PlayEffect('Text', 1)
    object = AudioManager.PlayEffect('Object', 1)
    cases({{click.clip.name, 'Click'}, {click.isPlaying, true}, {text.clip, nil},
           {text.isPlaying, false}, {object.clip, nil}, {object, text}})  -- not started, so reclaimed at once
  )");
  EXPECT_EQ(Log(), "Click:nil Text:nil Object:nil");
}

TEST_F(AudioManagerBindingsTest, HookSetsChainAndFireAsTheSourcePlays) {
  // OnComplete becomes a hook at the clip's length, 2.5 s, and so counts as the second item. Each
  // GetAudioEvent call gives a separate set for the same source, so the extra one is recycled at
  // the end.
  Run(R"(
    AudioManager.OnLoad(function(name) return TestClip(name) end)
    source = AudioManager.PlayEffect('Tone', 1)
    event = source:GetAudioEvent():AddEvent(0.5, function() note('half') end)
      :OnComplete(function() note('done') end)
    same = AudioSourceExtension.GetAudioEvent(source)
    cases({{event.source, source}, {#event.items, 2}, {event.items[2].time, 2.5},
           {event.items[1].complete, false}, {same == event, false}})
    AudioManager.RecycleAudioEvent(same)
  )");
  // 31 frames of 1/60 s reach about 0.52 s, just past the hook at 0.5.
  Frames(31);
  EXPECT_EQ(Log(), "half");
  Run("cases({{event.items[1].complete, true}}) source:StopEvent()");
  // 200 frames are over 3 s, beyond the clip's end, so a set still attached would have noted
  // 'done'.
  Frames(200);
  EXPECT_EQ(Log(), "");  // dropped without firing
  Run(R"(
    music = AudioManager.PlayMusic('Tone', 1)
    AudioManager.GetAudioEvent(music):OnStart(function() note('start') end)
      :AddEvent(2, function() note('two') end)
  )");
  // Enough for the start hook; the one at 2 s is far off. Pausing the music then fires what is
  // left on the next frame, so 'two' comes early.
  Frames(2);
  Run("AudioManager.PauseBgm()");
  Frames(1);
  EXPECT_EQ(Log(), "start two");
}

TEST_F(AudioManagerBindingsTest, AsynchronousPlayAwaitsTheScriptsTask) {
  Run(R"(
    AudioManager.OnLoadAsync(function(name, second) return TestClipTask(name) end)
    task = AudioManager.PlayMusicAsync('Tone', 0.5)
    cases({{task.IsCompleted, false}, {AudioManager.musicName, 'Tone'}})
  )");
  EXPECT_EQ(pendingName, "Tone");
  // Completing the load also finishes the script's task: the next chunk finds it completed without
  // a frame in between.
  pending.SetResult(Ref<AudioClip>(clips["Tone"].get()));
  // A loader that returns something other than a task does not raise from PlayEffectAsync; the
  // returned task is faulted and raises when its result is read.
  Run(R"(
    cases({{task.IsCompleted, true}, {task.Result.clip.name, 'Tone'}, {task.Result.volume, 0.5},
           {task.Result.loop, true}})
    AudioManager.OnLoadAsync(function() return 'no task' end)
    bad = AudioManager.PlayEffectAsync('Click', 1)
    cases({{bad.IsFaulted, true}})
    fails('returned no Task', function() return bad.Result end)
  )");
}

}  // namespace
}  // namespace hs
