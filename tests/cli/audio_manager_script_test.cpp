// The audio manager driven by a hotfix script through the executable, measured in its WAV output.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/audio_fixture.h"
#include "support/cli_test.h"

namespace {

namespace fs = std::filesystem;


using AudioManagerScript = hs::testing::CliTest;

// The script prints a line at each step and the test compares them exactly; the sound is then
// checked by measuring time windows of the WAV file.
TEST_F(AudioManagerScript, MutedEffectsReusedSourcesHooksAndLoopingMusicInTheWavOutput) {
  const fs::path& tmp = tmp_;
  // PlayEffect must fail until OnLoad has set a loader hook. A muted effect still plays, at volume
  // 0, and its source is reused once stopped. The waits fix the timing: at 0.02 seconds a frame,
  // 10 frames put the audible effect at about 0.2 seconds.
  const fs::path project = Project("p", R"(AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  print(("t0 %.4f"):format(Time.unscaledTime))
  local ok, err = pcall(AudioManager.PlayEffect, "Tone", 1)
  print("before OnLoad " .. tostring(ok) .. " " .. tostring(tostring(err):find("OnLoad", 1, true) ~= nil))
  AudioManager.OnLoad(function(name, second)
    print("load " .. name .. " " .. tostring(second))
    return Loader.LoadAsset(AudioClip, name, nil)
  end)
  print("keys " .. AudioManager.GLOBALVOLUMEKEY .. " " .. AudioManager.EFFECTKEY .. " " ..
        AudioManager.GetEffectVolume(true))
  AudioManager.SetEffectMute(true)
  local muted = AudioManager.PlayEffect("Tone", 1)
  print(("muted %.2f %s"):format(muted.volume, tostring(muted.isPlaying)))
  local function frames(n) for k = 1, n do coroutine.yield(nil) end end
  App.Instance:StartCoroutine(Coroutine(function()
    frames(10)
    muted:Stop()
    AudioManager.SetEffectMute(false)
    local s = AudioManager.PlayEffect("Tone", 1)
    print(("reused %s %.2f"):format(tostring(s == muted), s.volume))
    local done = false
    s:GetAudioEvent():AddEvent(0.5, function() print(("half %.2f"):format(s.time)) end)
      :OnComplete(function()
        print("complete " .. tostring(s.isPlaying))
        AudioManager.SetGlobalVolume(50, true)
        local music = AudioManager.PlayMusic("Tone", 1)
        print("music " .. tostring(music.loop) .. " " .. AudioManager.musicName)
        done = true
      end)
    while not done do coroutine.yield(nil) end
    frames(60)
    local music = AudioManager.PlayMusic("Tone", 1)
    print(("looping %s %s"):format(tostring(music.isPlaying), tostring(music.time < 0.5)))
    Application.Quit(0)
  end))
end
)");
  hs::testing::AddToneToProject(project, 1.0);
  const fs::path wav = tmp / "out.wav";
  // The fixed frame time ties script frames to audio time. The frame limit is only an upper bound,
  // as the script quits by itself.
  const auto r = Hotshell("run " + project.string() + " --data " + (tmp / "data").string() +
                          " --frame-time 0.02 --frames 100000 --audio-out " + wav.string());
  const std::string& out = r.out;
  const std::string& err = r.err;
  ASSERT_EQ(r.code, 0) << err;

  double t0 = -1;
  ASSERT_EQ(std::sscanf(out.c_str(), "t0 %lf", &t0), 1) << out;
  // The first line holds the clock value and is cut off. The hook reports three loads for four
  // successful plays: asking for the music already playing does not load it again. After 60
  // frames, or 1.2 seconds, the one-second tone has looped and stands near 0.2.
  EXPECT_EQ(out.substr(out.find('\n') + 1),
            "before OnLoad false true\n"
            "keys SetVolume SetEffectMute 100.0\n"
            "load Tone nil\n"
            "muted 0.00 true\n"
            "load Tone nil\n"
            "reused true 1.00\n"
            "half 0.50\n"
            "complete false\n"
            "load Tone nil\n"
            "music true Tone\n"
            "looping true true\n")
      << err;

  SF_INFO info{};
  const std::vector<float> data = hs::testing::ReadWav(wav, info);
  ASSERT_NE(info.channels, 0) << "the WAV output does not open";
  // The file starts with the engine clock: a time of the run is a frame of the file.
  auto heard = [&](double from, double to) {
    // Converts to whole frames before doubling for the two interleaved channels, so a window
    // starts on a frame boundary: 0.04 seconds is frame 1920, sample 3840.
    const auto begin = static_cast<size_t>((t0 + from) * 48000) * 2;
    const auto end = static_cast<size_t>((t0 + to) * 48000) * 2;
    EXPECT_LE(end, data.size());
    // EXPECT_LE does not stop the lambda, so this return keeps subspan inside the data.
    if (end > data.size()) return 0.0;
    return hs::testing::Rms(std::span<const float>(data).subspan(begin, end - begin));
  };
  // The windows stay clear of the changes at about 0.2 and 1.2 seconds, so no window mixes two
  // states.
  const double muted = heard(0.04, 0.18);
  const double effect = heard(0.25, 1.15);
  const double music = heard(1.35, 2.35);  // at master volume 0.5, through the loop point
  EXPECT_LT(muted, 1e-4);
  EXPECT_GT(effect, 0.2);
  // Both windows hold the same tone, so its own level cancels out and the ratio shows the global
  // volume of 50 out of 100.
  EXPECT_NEAR(music / effect, 0.5, 0.03);
}

}  // namespace
