/*
 * Tests the playback state of a source and the sound it adds to the mix. Clips are tones written
 * and decoded on the spot, and frames are stepped by hand, so positions can be compared with the
 * clock to within one sample. Loudness is judged by the RMS of the captured mix, mostly relative
 * to a first measurement, because the absolute level depends on the mixer.
 */
#include "platform/audio/audio_source.h"

#include <gtest/gtest.h>

#include "audio_fixture.h"
#include "platform/core/frame_loop.h"

namespace hs {
namespace {

using testing::AudioTest;
using testing::ReadBytes;
using testing::Rms;
using testing::WriteTone;

class AudioSourceTest : public AudioTest {
 protected:
  std::shared_ptr<AudioClip> Tone(double seconds, int rate = 48000, int channels = 1) {
    // The counter gives each clip of a test its own file, so tones of different shape do not
    // overwrite each other.
    auto path = Temp("tone" + std::to_string(n_++) + ".wav");
    WriteTone(path, seconds, rate, channels);
    return AudioClip::Decode("tone", ReadBytes(path), path.filename().string());
  }
  AudioSource* Source(const std::shared_ptr<AudioClip>& clip) {
    auto* s = GameObject::Create("Speaker")->AddComponent<AudioSource>();
    s->set_clip(clip);
    return s;
  }
  int n_ = 0;
};

TEST_F(AudioSourceTest, PositionFollowsTheEngineClockExactly) {
  // 1/61 s is no whole number of frames: the remainder is carried from frame to frame.
  const float dts[] = {1 / 60.f, 1 / 61.f, 0.7f};
  for (float dt : dts) {
    SCOPED_TRACE(dt);
    // Must outlast the longest run: 50 frames of 0.7 s are 35 s.
    auto clip = Tone(60);
    auto* s = Source(clip);
    s->Play();
    double start = player().time().unscaledTime;
    Frames(50, dt);
    ASSERT_TRUE(s->isPlaying());
    // At 1/61 s a frame is 786.885 samples. Dropping the fraction each time would lose about 44
    // samples over 50 frames; the margin allows one.
    EXPECT_NEAR(s->time(), player().time().unscaledTime - start, 1.0 / 48000);
    // Removes this source before the next step size is tried.
    Destroy(s->gameObject());
  }
}

TEST_F(AudioSourceTest, AClipThatEndsStopsAtZeroAndALoopWrapsAround) {
  auto clip = Tone(0.5);
  auto* once = Source(clip);
  // Both sources share one clip, so each has to keep a position of its own.
  auto* looped = Source(clip);
  looped->set_loop(true);
  once->Play();
  looped->Play();
  Frames(48);  // 0.8 s
  EXPECT_FALSE(once->isPlaying());
  EXPECT_EQ(once->time(), 0);
  EXPECT_TRUE(looped->isPlaying());
  // 0.8 s played of a 0.5 s loop leaves 0.3 s.
  EXPECT_NEAR(looped->time(), 0.3, 1.0 / 48000);
}

TEST_F(AudioSourceTest, PauseKeepsThePositionAndStopRewinds) {
  auto* s = Source(Tone(2));
  s->Play();
  Frames(30);
  s->Pause();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(s->isPaused());
  Frames(30);
  // The 30 frames stepped while paused add nothing; the 15 after UnPause add 0.25 s.
  EXPECT_NEAR(s->time(), 0.5, 1.0 / 48000);
  s->UnPause();
  Frames(15);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 0.75, 1.0 / 48000);
  s->UnPause();  // not paused: nothing
  s->Play();     // playing: from the start
  EXPECT_NEAR(s->time(), 0, 1.0 / 48000);
  s->Stop();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->time(), 0);
  // A time set on a stopped source is where Play begins, unlike Play on a playing source, which
  // goes back to the start.
  s->set_time(1.25);
  s->Play();
  EXPECT_NEAR(s->time(), 1.25, 1.0 / 48000);
}

TEST_F(AudioSourceTest, WithoutAClipASourceStaysStopped) {
  auto* s = Source(nullptr);
  s->Play();
  player().Step(1 / 60.f);
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->time(), 0);
  s->set_clip(Tone(1));
  s->Play();
  EXPECT_TRUE(s->isPlaying());
  s->set_clip(Tone(1));  // a new clip stops the source
  EXPECT_FALSE(s->isPlaying());
}

TEST_F(AudioSourceTest, VolumeMuteAndTheListenerScaleTheSignal) {
  auto* s = Source(Tone(5));
  s->set_loop(true);
  s->Play();
  // The reference for the ratios below, taken at full volume.
  double full = RmsOver(0.5);
  ASSERT_GT(full, 0.1);
  struct Case {
    float volume;
    bool mute;
    float listener;
    double ratio;
  };
  // The factors multiply, as 0.5 by 0.5 gives 0.25, and values outside 0 to 1 are clamped first: 2
  // plays like 1, and -1 is silent.
  const Case cases[] = {{0.5f, false, 1, 0.5},     {1, true, 1, 0},  {1, false, 0.25f, 0.25},
                        {0.5f, false, 0.5f, 0.25}, {2, false, 1, 1}, {1, false, -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.volume << " " << c.mute << " " << c.listener);
    s->set_volume(c.volume);
    s->set_mute(c.mute);
    AudioListener::set_volume(c.listener);
    EXPECT_NEAR(RmsOver(0.5) / full, c.ratio, 0.01);
  }
  EXPECT_EQ(s->volume(), 1);  // clamped from 2
  EXPECT_EQ(AudioListener::volume(), 0);
  // NaN passes through an ordinary clamp, since comparisons with it are false; the volume must
  // still read 0.
  AudioListener::set_volume(std::nanf(""));
  EXPECT_EQ(AudioListener::volume(), 0);
}

TEST_F(AudioSourceTest, SourcesMixAndAResampledClipKeepsItsLength) {
  auto* a = Source(Tone(0.5, 44100, 2));
  auto* b = Source(Tone(0.25, 22050, 1));
  a->Play();
  b->Play();
  double both = RmsOver(0.25);
  EXPECT_GT(both, 0.1);
  // With the 15 frames measured above this makes 29, or 0.483 s: past the end of b (0.25 s) but
  // not of a (0.5 s). Two more frames reach 0.517 s.
  Frames(14);
  EXPECT_FALSE(b->isPlaying());
  EXPECT_TRUE(a->isPlaying());
  Frames(2);
  EXPECT_FALSE(a->isPlaying());
  EXPECT_LT(RmsOver(0.1), 1e-6);  // silence once both ended
}

TEST_F(AudioSourceTest, ADestroyedSourceFallsSilentAtOnce) {
  auto* s = Source(Tone(5));
  s->Play();
  ASSERT_GT(RmsOver(0.1), 0.1);
  Destroy(s->gameObject());
  // The tone has seconds left to play, so silence here can only come from the destruction. RmsOver
  // leaves out the first frame.
  EXPECT_LT(RmsOver(0.1), 1e-6);
}

}  // namespace
}  // namespace hs
