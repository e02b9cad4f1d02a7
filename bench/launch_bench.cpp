// Launch of the demo project: from a fresh runtime to the script's first call (the demo's
// AppHotfix.Main ends the run with Application.Quit), with the unthrottled clock of `--fps 0`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "app/client.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"

namespace {

void BM_LaunchDemoToMain(benchmark::State& state) {
  const std::filesystem::path project = std::filesystem::path(HS_SOURCE_DIR) / "samples/demo";
  auto scene = hs::ReadSceneValues(project);
  int64_t frames = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    hs::RuntimeOptions o;
    o.resourcesPath = project / "Resources";
    o.clock = hs::ClockMode::Unthrottled;
    o.captureLog = true;
    hs::Runtime rt(std::move(o));
    hs::BuildFirstScene(scene);
    rt.player().Run(1000000);
    // Teardown of the runtime is not part of the launch.
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!rt.player().quitRequested()) state.SkipWithError("AppHotfix.Main was not reached");
    frames += rt.player().time().frameCount;
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LaunchDemoToMain)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
