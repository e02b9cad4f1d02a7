// AudioManager.PlayEffect from a warm pool: the clip is loaded and a free source waits, so a call
// reclaims, takes the source, sets the clip and plays. Each iteration also stops the source, which
// frees it for the next call. Counters: the audio sources and scene objects made during the run
// (both must stay 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "services/audio_manager.h"

namespace {

std::shared_ptr<hs::AudioClip> Click() {
  std::vector<int16_t> samples(2400);  // 50 ms at 48 kHz
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 48000));
  return hs::AudioClip::Create("Click", std::move(samples), 1, 48000);
}

// `playing` other effects keep sounding, so every reclaim visits them too.
void PlayEffectFromAWarmPool(benchmark::State& state) {
  hs::RuntimeOptions o;
  o.clock = hs::ClockMode::Manual;
  o.captureLog = true;
  o.workerThreads = 1;
  hs::Runtime runtime(std::move(o));
  auto clip = Click();
  hs::AudioManager::OnLoad(
      [&clip](const std::string&, const std::optional<std::string>&) -> hs::Object* {
        return clip.get();
      });
  const auto playing = static_cast<int>(state.range(0));
  std::vector<hs::AudioSource*> others;
  for (int i = 0; i < playing; ++i) {
    hs::AudioSource* s = hs::AudioManager::PlayEffect("Click", 1);
    s->set_loop(true);
    others.push_back(s);
  }
  hs::AudioManager::PlayEffect("Click", 1)->Stop();  // the warm free source
  const size_t sources = hs::AudioManager::eRoot()->GetComponents<hs::AudioSource>().size();
  const size_t objects = runtime.scene().objects().size();

  for (auto _ : state) {
    hs::AudioSource* s = hs::AudioManager::PlayEffect("Click", 1);
    benchmark::DoNotOptimize(s);
    s->Stop();
  }
  state.counters["sources made"] =
      double(hs::AudioManager::eRoot()->GetComponents<hs::AudioSource>().size() - sources);
  state.counters["objects made"] = double(runtime.scene().objects().size() - objects);
}
BENCHMARK(PlayEffectFromAWarmPool)->Arg(0)->Arg(63);

}  // namespace

BENCHMARK_MAIN();
