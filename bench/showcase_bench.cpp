// The showcase game (samples/showcase) at the UI design resolution, 1080 x 2160, on the frame clock
// of `--frame-time 1/60`, as `hotshell run` sets it up:
// - BM_ShowcaseFrame/0 and /1: one replayed round (samples/showcase/replay.txt, scaled to the
//   screen), without and with every frame rendered (the renderer's screen, as a window or a
//   capture asks for it). The counters are the main thread's time per frame, from the end of one
//   frame to the end of the next: median and 99th percentile over every frame of every iteration.
// - BM_ShowcaseLaunch/0 and /1: from a fresh runtime to the end of the first interactive frame
//   (the script has hidden the health screen and shown its UI; that frame rendered), on the
//   packaged content (0) and on a data folder a hot update has filled (1; SHOWCASE_UPDATED_DATA,
//   which bench/showcase_bench.sh makes).
// Pin it to one core: bench/showcase_bench.sh runs it under taskset.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/client.h"
#include "platform/audio/audio_engine.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/input/event_system.h"
#include "platform/input/input_replay.h"
#include "platform/native/dev_bridge.h"
#include "platform/native/native_bridge.h"
#include "platform/render/renderer.h"
#include "platform/render/screen.h"
#include "platform/ui/ui_package.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kW = 1080, kH = 2160;

fs::path Project() {
  return fs::path(HS_SOURCE_DIR) / "samples/showcase";
}

// The checked-in replay is for the default 540 x 1080 screen: at twice the size every point
// doubles, and the game (a camera of fixed height, the UI at its design resolution) is the same.
fs::path ScaledReplay() {
  static const fs::path scaled = [] {
    std::ifstream in(Project() / "replay.txt");
    fs::path out = fs::temp_directory_path() / "hs-showcase-bench-replay.txt";
    std::ofstream o(out);
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::string frame, action;
      double x = 0, y = 0;
      if (line.empty() || line[0] == '#' || !(f >> frame >> action >> x >> y)) continue;
      o << frame << ' ' << action << ' ' << x * kW / 540 << ' ' << y * kH / 1080 << '\n';
    }
    return out;
  }();
  return scaled;
}

struct Played {
  std::vector<double> frameMs;  // end of a frame to the end of the next
  double firstFrameMs = 0;      // start of the runtime to the end of frame 1
  int exitCode = -1;
};

// One run of the showcase as `hotshell run --frame-time 1/60 --audio none --screen 1080x2160`.
Played Play(const fs::path& data, bool render, bool replay, std::optional<int64_t> frames) {
  Played played;
  const auto start = Clock::now();
  hs::RuntimeOptions o;
  o.resourcesPath = Project() / "Resources";
  o.persistentDataPath = data;
  o.clock = hs::ClockMode::FixedFrameTime;
  o.frameTime = 1.0 / 60;
  o.arguments = {{"rounds", "1"}};
  o.captureLog = true;
  fs::create_directories(data);
  hs::Runtime rt(std::move(o));
  hs::AudioEngine::Configure({hs::AudioOutputKind::None, {}});
  hs::Screen::SetResolution(kW, kH);
  hs::GRoot::inst()->SetScreenSize(kW, kH);
  if (replay) hs::EventSystem::current().SetReplay(hs::ReadReplayFile(ScaledReplay(), kW, kH));
  hs::NativeBridge::Install(hs::MakeDevNativeBridge());
  auto& player = rt.player();
  // The first frame is always drawn: it is the one a person first sees.
  player.AddPresentPass([&] {
    if (render || player.time().frameCount == 1) hs::Renderer::Current().ScreenFrame();
  });
  auto last = Clock::now();
  player.AddEndOfFrameHook([&] {
    auto now = Clock::now();
    if (player.time().frameCount == 1)
      played.firstFrameMs = std::chrono::duration<double, std::milli>(now - start).count();
    else
      played.frameMs.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  hs::BuildFirstScene(hs::ReadSceneValues(Project()));
  played.exitCode = player.Run(frames);
  hs::NativeBridge::Install(nullptr);
  return played;
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  auto at = v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), at, v.end());
  return *at;
}

void BM_ShowcaseFrame(benchmark::State& state) {
  const bool render = state.range(0) != 0;
  const fs::path data = fs::temp_directory_path() / "hs-showcase-bench-frames";
  std::vector<double> all;
  for (auto _ : state) {
    fs::remove_all(data);  // every round starts from the packaged content and no high score
    auto played = Play(data, render, true, 2000);
    if (played.exitCode != 0) state.SkipWithError("the round did not end as replayed");
    all.insert(all.end(), played.frameMs.begin(), played.frameMs.end());
  }
  state.counters["frames"] = static_cast<double>(all.size());
  state.counters["median_ms"] = Quantile(all, 0.5);
  state.counters["p99_ms"] = Quantile(all, 0.99);
  state.counters["max_ms"] = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
}
BENCHMARK(BM_ShowcaseFrame)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ShowcaseLaunch(benchmark::State& state) {
  fs::path data = fs::temp_directory_path() / "hs-showcase-bench-launch";
  if (state.range(0) != 0) {
    const char* updated = std::getenv("SHOWCASE_UPDATED_DATA");
    if (!updated) {
      state.SkipWithError("SHOWCASE_UPDATED_DATA is not set (bench/showcase_bench.sh sets it)");
      return;
    }
    data = updated;
  } else {
    fs::remove_all(data);
  }
  std::vector<double> ms;
  for (auto _ : state) {
    auto played = Play(data, false, false, 1);
    ms.push_back(played.firstFrameMs);
    state.SetIterationTime(played.firstFrameMs / 1000);
  }
  state.counters["median_ms"] = Quantile(ms, 0.5);
}
BENCHMARK(BM_ShowcaseLaunch)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
