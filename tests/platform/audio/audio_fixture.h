// Clips made at test time with libsndfile, and a measure of what the mixer renders.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/audio/audio_engine.h"
#include "support/files.h"
#include "support/runtime_fixture.h"

namespace hs::testing {

// A sine tone of `seconds` at `amplitude` (0..1), written as `format` (SF_FORMAT_WAV |
// SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ...).
inline void WriteTone(const std::filesystem::path& path, double seconds, int rate = 48000,
                      int channels = 1, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                      double amplitude = 0.5, double hz = 440) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) throw std::runtime_error(std::string("WriteTone: ") + sf_strerror(nullptr));
  auto frames = static_cast<sf_count_t>(std::llround(seconds * rate));
  std::vector<float> data(static_cast<size_t>(frames * channels));
  for (sf_count_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      data[static_cast<size_t>(i * channels + c)] =
          static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
  sf_writef_float(f, data.data(), frames);
  sf_close(f);
}

// Adds the sound "Tone" (Sounds/Tone.wav, `seconds` long) to a project's resources, listed next
// to the script and the health screen.
inline void AddToneToProject(const std::filesystem::path& project, double seconds) {
  WriteFile(project / "Resources/AssetsConfig.json",
            R"(["assets/resources/app.bytes", "assets/resources/ui/health.json",
                "assets/resources/sounds/tone.wav"])");
  std::filesystem::create_directories(project / "Resources/Sounds");
  WriteTone(project / "Resources/Sounds/Tone.wav", seconds);
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The WAV file's samples, interleaved; empty (and `info.channels` 0) when it does not open.
inline std::vector<float> ReadWav(const std::filesystem::path& path, SF_INFO& info) {
  info = {};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<float> data(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(f, data.data(), info.frames);
  sf_close(f);
  return data;
}

inline double Rms(std::span<const float> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float s : samples) sum += double(s) * s;
  return std::sqrt(sum / double(samples.size()));
}

// A runtime whose mixer output is kept in memory, frame by frame.
class AudioTest : public RuntimeTest {
 protected:
  AudioTest() {
    engine = AudioEngine::Current();
    engine->SetMonitor([this](std::span<const float> block) {
      mix.insert(mix.end(), block.begin(), block.end());
    });
  }
  std::filesystem::path Temp(const std::string& name) { return rt->persistentDataPath() / name; }
  // The RMS of what was rendered during `seconds` of frames of 1/60 s, after the first frame:
  // the mixer ramps a change of gain over a few milliseconds, so no click is heard.
  double RmsOver(double seconds) {
    mix.clear();
    Frames(static_cast<int>(std::lround(seconds * 60)));
    const size_t settle = AudioEngine::kRate / 60 * AudioEngine::kChannels;
    return mix.size() > settle ? Rms(std::span<const float>(mix).subspan(settle)) : 0.0;
  }

  std::shared_ptr<AudioEngine> engine;
  std::vector<float> mix;
};

}  // namespace hs::testing
