/*
 * Writes short tones with libsndfile and checks what AudioClip makes of them: straight from bytes,
 * through the resources folder and out of an asset bundle. Decoding and the file check run on the
 * same input, so both have to accept or refuse it alike. Refused files surface as AudioDecodeError
 * carrying the name the caller gave, while Create rejects bad shapes with std::invalid_argument.
 */
#include "platform/audio/audio_clip.h"

#include <gtest/gtest.h>

#include <random>

#include "audio_fixture.h"
#include "platform/content/asset_bundle.h"
#include "platform/content/resources.h"

namespace hs {
namespace {

using testing::AudioTest;
using testing::ReadBytes;
using testing::WriteTone;

class AudioClipTest : public AudioTest {};

struct FormatCase {
  const char* file;
  int format;
  int rate;
  int channels;
  double seconds;
};

TEST_F(AudioClipTest, DecodesEachFormatWithItsShape) {
  const FormatCase cases[] = {
      {"mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 2.5},
      {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.75},
      {"stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2, 1.0},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    WriteTone(Temp(c.file), c.seconds, c.rate, c.channels, c.format);
    auto clip = AudioClip::Decode("tone", ReadBytes(Temp(c.file)), c.file);
    EXPECT_NO_THROW(AudioClip::CheckDecodes(Temp(c.file), c.file));
    EXPECT_EQ(clip->channels(), c.channels);
    EXPECT_EQ(clip->frequency(), c.rate);
    // samples() counts frames, not the values of both channels: 0.75 s at 44100 Hz gives 33075 for
    // the stereo file too. The rounding matches the one in WriteTone.
    EXPECT_EQ(clip->samples(), std::llround(c.seconds * c.rate));
    EXPECT_NEAR(clip->length(), c.seconds, 1e-6);
    // The decoded signal is the tone (RMS of a sine of amplitude 0.5 is 0.354), not silence.
    double sum = 0;
    for (int16_t s : clip->data()) sum += (s / 32768.0) * (s / 32768.0);
    // 0.5 / sqrt(2) is 0.3536. The margin of 0.01 leaves room for the lossy Vorbis file, whose
    // samples differ slightly from the tone written.
    EXPECT_NEAR(std::sqrt(sum / double(clip->data().size())), 0.3536, 0.01);
  }
}

TEST_F(AudioClipTest, ABadFileIsAnErrorNamingIt) {
  WriteTone(Temp("good.wav"), 0.1);
  std::vector<uint8_t> good = ReadBytes(Temp("good.wav"));
  WriteTone(Temp("six.wav"), 0.1, 48000, 6);
  // In a WAV file 20 bytes hold the 12-byte RIFF header and the 8-byte head of the format chunk,
  // so the cut comes before the channel count and the rate.
  std::vector<uint8_t> truncatedHeader(good.begin(), good.begin() + 20);
  std::vector<uint8_t> noise(4096);
  std::mt19937 rng(7);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> badRate = good;
  // The rate is a 32-bit little-endian number, so 5 in its lowest byte and zeros in the other
  // three read as 5 Hz; the rest of the file stays as it was.
  badRate[24] = 5;  // the format chunk's sample rate: 5 Hz
  badRate[25] = badRate[26] = badRate[27] = 0;

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {{"empty.wav", {}},
                        {"header.wav", truncatedHeader},
                        {"noise.ogg", noise},
                        {"six.wav", ReadBytes(Temp("six.wav"))},
                        {"rate.wav", badRate}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the try block, so the message from Decode can be compared with the one from
    // CheckDecodes below.
    std::string error;
    try {
      AudioClip::Decode("x", c.bytes, c.name);
      ADD_FAILURE() << "decoded";
    } catch (const AudioDecodeError& e) {
      error = e.what();
      EXPECT_NE(error.find(c.name), std::string::npos) << e.what();
    }
    // The check from a file (what the packer runs) refuses it for the same reason.
    testing::WriteFile(Temp(c.name), std::string(c.bytes.begin(), c.bytes.end()));
    try {
      AudioClip::CheckDecodes(Temp(c.name), c.name);
      ADD_FAILURE() << "checked";
    } catch (const AudioDecodeError& e) {
      EXPECT_EQ(e.what(), error);
    }
  }
  EXPECT_THROW(AudioClip::CheckDecodes(Temp("missing.wav"), "missing.wav"), AudioDecodeError);
}

TEST_F(AudioClipTest, CreateRefusesShapesTheMixerCannotPlay) {
  // One fault per call: three channels, a rate of 10 Hz, and 11 values that do not divide into
  // stereo frames. The last call is valid, and its 10 values make 5 frames.
  EXPECT_THROW(AudioClip::Create("c", std::vector<int16_t>(10), 3, 48000), std::invalid_argument);
  EXPECT_THROW(AudioClip::Create("c", std::vector<int16_t>(10), 1, 10), std::invalid_argument);
  EXPECT_THROW(AudioClip::Create("c", std::vector<int16_t>(11), 2, 48000), std::invalid_argument);
  EXPECT_EQ(AudioClip::Create("c", std::vector<int16_t>(10), 2, 48000)->samples(), 5);
}

TEST_F(AudioClipTest, TheResourcesFolderLoadsClipsAndNamesAFileThatDoesNotDecode) {
  std::filesystem::path res = rt->persistentDataPath() / "res";
  std::filesystem::create_directories(res / "Sounds");
  RuntimeOptions o;
  o.clock = ClockMode::Manual;
  o.captureLog = true;
  o.resourcesPath = res;
  WriteTone(res / "Sounds" / "Click.wav", 0.05);
  WriteTone(res / "Sounds" / "Music.ogg", 0.5, 48000, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  { std::ofstream(res / "Sounds" / "Broken.flac") << "not audio"; }
  Runtime inner(o);
  // The lower-case path without extension finds Sounds/Click.wav, while the clip's name keeps the
  // file's own case. 0.05 s at 48000 Hz is 2400 samples.
  auto click = inner.resources().Load<AudioClip>("sounds/click");
  ASSERT_TRUE(click);
  EXPECT_EQ(click->name(), "Click");
  EXPECT_EQ(click->samples(), 2400);
  auto music = inner.resources().Load<AudioClip>("Sounds/Music");
  ASSERT_TRUE(music);
  EXPECT_EQ(music->channels(), 2);
  try {
    inner.resources().Load<AudioClip>("sounds/broken");
    ADD_FAILURE() << "loaded";
  } catch (const AudioDecodeError& e) {
    EXPECT_NE(std::string(e.what()).find("Broken.flac"), std::string::npos) << e.what();
  }
}

TEST_F(AudioClipTest, BundlesHoldClipsAsEncodedFiles) {
  WriteTone(Temp("hit.wav"), 0.25, 44100, 2);
  auto bytes = AssetBundle::Build(
      "sounds/hit.wav",
      {{"sounds/hit.wav", BundleObjectType::AudioClip, ReadBytes(Temp("hit.wav"))},
       {"sounds/bad.wav", BundleObjectType::AudioClip, {1, 2, 3}}});
  // The three bytes of bad.wav do not stop the bundle from being built or loaded. The error comes
  // from LoadAsset, when that one clip is asked for.
  auto bundle = AssetBundle::LoadFromMemory(bytes);
  ASSERT_TRUE(bundle);
  auto clip = bundle->LoadAsset<AudioClip>("sounds/hit.wav");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->name(), "hit");
  EXPECT_EQ(clip->frequency(), 44100);
  EXPECT_EQ(clip->samples(), 11025);
  EXPECT_THROW(bundle->LoadAsset<AudioClip>("sounds/bad.wav"), AudioDecodeError);
  // Released bundles hand their objects over: the clip stays.
  bundle->Unload(false);
  EXPECT_TRUE(clip);
}

}  // namespace
}  // namespace hs
