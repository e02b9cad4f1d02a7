// Mixing: 64 playing 48 kHz stereo sources rendered through the engine's loopback device, against
// OpenAL Soft alone rendering the same sources in a bare loop. Decoding: a 3-minute Ogg Vorbis
// file to a clip (bench/audio_compare.sh times sndfile-convert on the same file).
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_engine.h"
#include "platform/audio/audio_source.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"

namespace {

// Builds the same mix twice, once from engine audio sources stepped by the player and once from
// direct OpenAL calls, both fed by Noise and advanced one block per iteration. The two figures
// compare only while source count, rate, block length, gain and looping stay equal in both. The
// decode benchmark is separate: it gets its bytes before timing starts and decodes them from
// memory.
constexpr int kSources = 64;
constexpr int kRate = 48000;
constexpr int kBlock = 4800;  // 0.1 s

// A linear congruential generator with a fixed seed gives both mixes identical samples. Shifting
// 32 bits right by 20 leaves 0 to 4095, which fits int16_t. Two seconds make 2 * 48000 * 2 =
// 192000 interleaved values.
std::vector<int16_t> Noise(int seconds) {
  std::vector<int16_t> data(static_cast<size_t>(seconds) * kRate * 2);
  uint32_t x = 1;
  for (auto& s : data) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<int16_t>(x >> 20);
  }
  return data;
}

void BM_MixEngine(benchmark::State& state) {
  hs::RuntimeOptions o;
  o.captureLog = true;
  hs::Runtime rt(o);
  auto clip = hs::AudioClip::Create("noise", Noise(2), 2, kRate);
  std::vector<hs::AudioSource*> sources;
  for (int i = 0; i < kSources; ++i) {
    auto* s = hs::GameObject::Create("s")->AddComponent<hs::AudioSource>();
    s->set_clip(clip);
    // The clip lasts 2 s, or 20 blocks; without looping, later iterations would mix sources that
    // had ended.
    s->set_loop(true);
    s->set_volume(0.01f);
    s->Play();
    sources.push_back(s);
  }
  for (auto _ : state) rt.player().Step(kBlock / float(kRate));
  // Seconds of audio rendered per second of wall time: 100 iterations in 0.5 s give 100 * 0.1 /
  // 0.5 = 20.
  state.counters["realtime_x"] =
      benchmark::Counter(double(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixEngine)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MixBareOpenAL(benchmark::State& state) {
  // A loopback device produces samples only when alcRenderSamplesSOFT asks for them, so the loop
  // runs as fast as mixing allows.
  ALCdevice* dev = alcLoopbackOpenDeviceSOFT(nullptr);
  // The engine's context attributes: without the limiter, which costs a third of the mix.
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                          ALC_STEREO_SOFT,
                          ALC_FORMAT_TYPE_SOFT,
                          ALC_FLOAT_SOFT,
                          ALC_FREQUENCY,
                          kRate,
                          ALC_HRTF_SOFT,
                          ALC_FALSE,
                          ALC_OUTPUT_LIMITER_SOFT,
                          ALC_FALSE,
                          0};
  ALCcontext* ctx = alcCreateContext(dev, attrs);
  alcMakeContextCurrent(ctx);
  auto data = Noise(2);
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_STEREO16, data.data(),
               static_cast<ALsizei>(data.size() * sizeof(int16_t)), kRate);
  std::vector<ALuint> ids(kSources);
  alGenSources(kSources, ids.data());
  for (ALuint id : ids) {
    alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(id, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(id, AL_LOOPING, AL_TRUE);
    alSourcef(id, AL_GAIN, 0.01f);
    alSourcePlay(id);
  }
  // Stereo floats, as the context attributes request. The render call counts frames, so 4800
  // frames need 9600 floats.
  std::vector<float> out(kBlock * 2);
  for (auto _ : state) {
    alcRenderSamplesSOFT(dev, out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["realtime_x"] =
      benchmark::Counter(double(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
  // Sources go before the buffer, as OpenAL refuses to delete a buffer still attached to one. The
  // context is released before it is destroyed, and the device closes last.
  alDeleteSources(kSources, ids.data());
  alDeleteBuffers(1, &buffer);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(ctx);
  alcCloseDevice(dev);
}
BENCHMARK(BM_MixBareOpenAL)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The 3-minute file: HS_AUDIO_BENCH_OGG names one, else a tone is encoded once with libsndfile.
std::vector<uint8_t> ThreeMinuteOgg() {
  std::filesystem::path path;
  if (const char* p = std::getenv("HS_AUDIO_BENCH_OGG")) {
    path = p;
  } else {
    path = std::filesystem::temp_directory_path() / "hs-audio-bench-3min.ogg";
    if (!std::filesystem::exists(path)) {
      SF_INFO info{};
      info.samplerate = kRate;
      info.channels = 2;
      info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
      SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
      std::vector<float> block(kRate * 2);
      // The pitch rises 1 Hz each second, from 220 to 399 Hz. Each second starts after sec * (220
      // + sec) whole cycles, so the sine joins without a jump.
      for (int sec = 0; sec < 180; ++sec) {
        for (int i = 0; i < kRate; ++i)
          block[2 * i] = block[2 * i + 1] = static_cast<float>(
              0.3 * std::sin(2 * std::numbers::pi * (220 + sec) * (sec * kRate + i) / kRate));
        sf_writef_float(f, block.data(), kRate);
      }
      // Closing finishes the Ogg stream, so it must come before the file is read back below.
      sf_close(f);
    }
  }
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_DecodeOgg3Min(benchmark::State& state) {
  auto bytes = ThreeMinuteOgg();
  for (auto _ : state) {
    auto clip = hs::AudioClip::Decode("music", bytes, "music.ogg");
    benchmark::DoNotOptimize(clip->data().data());
  }
}
BENCHMARK(BM_DecodeOgg3Min)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
