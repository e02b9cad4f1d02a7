/*
 * Runs the audio engine against two kinds of output, a WAV file and a sound device, while frames
 * stepped by the test drive time. Configure comes before the tone is played, and the file, the log
 * or the source's playback time then shows what the output did. The device tests make the open
 * fail through environment variables, so they need no sound hardware.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "audio_fixture.h"
#include "platform/audio/audio_source.h"
#include "platform/core/frame_loop.h"
#include "support/scoped_env.h"

namespace hs {
namespace {

using testing::ReadBytes;
using testing::ReadWav;
using testing::Rms;
using testing::WriteTone;

class AudioOutputTest : public testing::RuntimeTest {
 protected:
  std::filesystem::path Temp(const std::string& name) { return rt->persistentDataPath() / name; }
  AudioSource* PlayTone(double seconds) {
    WriteTone(Temp("tone.wav"), seconds);
    auto clip = AudioClip::Decode("tone", ReadBytes(Temp("tone.wav")), "tone.wav");
    auto* s = GameObject::Create("Speaker")->AddComponent<AudioSource>();
    s->set_clip(clip);
    s->Play();
    return s;
  }
};

TEST_F(AudioOutputTest, AWavFileHoldsTheRunFrameByFrame) {
  // Outside the runtime's data folder, which goes with the runtime.
  auto dir = std::filesystem::temp_directory_path() / ("hs-audio-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto out = dir / "run.wav";
  AudioEngine::Configure({AudioOutputKind::WavFile, out});
  Frames(30);  // 0.5 s of silence
  PlayTone(0.5);
  Frames(60);  // the tone, then silence
  // The runtime is gone before the file is read back. 90 frames of 1/60 s at 48000 Hz make the
  // 72000 expected below.
  rt.reset();

  SF_INFO info;
  auto data = ReadWav(out, info);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 2);
  ASSERT_EQ(info.frames, 72000);
  std::span<const float> all(data);
  // The spans count interleaved values, so 48000 of them are 0.5 s of stereo. The tone and the
  // silence after it are measured from 4800 values (50 ms) past their start, clear of the
  // transitions.
  EXPECT_LT(Rms(all.subspan(0, 48000)), 1e-4);            // before the tone
  EXPECT_GT(Rms(all.subspan(48000 + 4800, 38400)), 0.1);  // the tone
  EXPECT_LT(Rms(all.subspan(96000 + 4800)), 1e-4);        // after it ended
}

TEST_F(AudioOutputTest, AWavFileThatCannotBeWrittenFailsAtOnce) {
  try {
    AudioEngine::Configure({AudioOutputKind::WavFile, "/nonexistent-dir/out.wav"});
    ADD_FAILURE() << "configured";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/out.wav"), std::string::npos);
  }
}

TEST_F(AudioOutputTest, NoDeviceIsOneWarningAndTheClockStillDrivesPlayback) {
  AudioSource* a = nullptr;
  AudioSource* b = nullptr;
  {
    // The override lasts until the end of this block, which covers the configuration, the start of
    // playback and the frames.
    testing::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    AudioEngine::Configure({AudioOutputKind::Device, {}});
    a = PlayTone(2);
    b = GameObject::Create("Other")->AddComponent<AudioSource>();
    Frames(30);
  }
  EXPECT_EQ(log().Captured(LogLevel::Warning).size(), 1u);
  EXPECT_FALSE(AudioEngine::Current()->followsDevice());
  // 30 frames of 1/60 s are 0.5 s, held to within one sample.
  EXPECT_NEAR(a->time(), 0.5, 1.0 / 48000);
  EXPECT_FALSE(b->isPlaying());
}

TEST_F(AudioOutputTest, ADeviceThatDoesNotOpenPrintsOnlyTheWarning) {
  // A default device naming a card that no machine has: ALSA complains about it on stderr.
  std::filesystem::path config = Temp("asound.conf");
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before ALSA reads it.
  std::ofstream(config) << "pcm.!default { type hw card NoSuchCard }\n";
  testing::ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
  testing::ScopedEnv alsaConfig("ALSA_CONFIG_PATH", config.string());
  ::testing::internal::CaptureStderr();
  AudioEngine::Configure({AudioOutputKind::Device, {}});
  PlayTone(1);
  Frames(2);
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
  ASSERT_EQ(log().Captured(LogLevel::Warning).size(), 1u);
  EXPECT_NE(log().Captured(LogLevel::Warning)[0].find("no audio device opened"), std::string::npos);
}

}  // namespace
}  // namespace hs
