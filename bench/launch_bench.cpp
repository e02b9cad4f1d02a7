// Launch of the demo project: from a fresh runtime to the script's first call (the demo's
// AppHotfix.Main ends the run with Application.Quit), with the unthrottled clock of `--fps 0`.
// The argument is the number of downloaded files that the stored update manifest lists and that
// are on disk (0: no manifest is stored), so the launch's cost over the stored content shows.
// Medians of the sizes in alternating rounds:
//   build/bench/launch_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "app/client.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "stored_content.h"

namespace {

namespace fs = std::filesystem;

// A data folder with `entries` downloaded files and their manifest, made once per size and kept
// for the process.
fs::path DataFolder(int entries) {
  static std::map<int, fs::path> made;
  if (auto it = made.find(entries); it != made.end()) return it->second;
  fs::path data = fs::temp_directory_path() / ("hs-launch-bench-" + std::to_string(entries));
  bench::MakeStoredContent(data, entries);
  made.emplace(entries, data);
  return data;
}

void BM_LaunchDemoToMain(benchmark::State& state) {
  const fs::path project = fs::path(HS_SOURCE_DIR) / "samples/demo";
  const int entries = static_cast<int>(state.range(0));
  const fs::path data = entries > 0 ? DataFolder(entries) : fs::path();
  auto scene = hs::ReadSceneValues(project);
  int64_t frames = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    hs::RuntimeOptions o;
    o.resourcesPath = project / "Resources";
    o.persistentDataPath = data;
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
BENCHMARK(BM_LaunchDemoToMain)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
