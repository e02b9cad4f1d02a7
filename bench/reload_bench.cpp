// Live reload: from the write of App (a save by rename, as editors do) to the first line the new
// AppHotfix.Main prints, in a run at the default 60 frames a second. 50 reloads per iteration;
// the counters are the median and the 95th percentile in milliseconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/client.h"
#include "app/live_reload.h"
#include "platform/core/dispatcher.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before the function returns; the rename that follows a save relies on that.
void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// The printed "main <version>" line is what the log sink parses, so the two formats must change
// together.
std::string Script(int version) {
  return "AppHotfix = {}\nfunction AppHotfix.Main(isOpenGM)\n  print('main " +
         std::to_string(version) +
         "')\n  TimerManager.Get(0.5):SetLoops(-1):OnComplete(function() end)\nend\n";
}

void BM_ReloadWriteToNewMain(benchmark::State& state) {
  const int reloads = 50;
  const fs::path dir = fs::temp_directory_path() / ("hs-reload-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "Resources/UI");
  Write(dir / "Resources/AssetsConfig.json",
        R"(["assets/resources/app.bytes", "assets/resources/ui/health.json"])");
  fs::copy_file(fs::path(HS_SOURCE_DIR) / "samples/demo/Resources/UI/Health.json",
                dir / "Resources/UI/Health.json");
  const fs::path app = dir / "Resources/App.bytes";
  std::vector<double> ms;
  for (auto _ : state) {
    Write(app, Script(0));
    hs::RuntimeOptions o;
    o.resourcesPath = dir / "Resources";
    o.persistentDataPath = dir / "data";
    o.clock = hs::ClockMode::Real;
    o.targetFrameRate = 60;
    hs::Runtime rt(std::move(o));
    std::mutex m;
    std::condition_variable cv;
    // -1 means no Main has printed yet. The mutex guards both this and the time stamp, which the
    // sink writes and the writer thread reads.
    int seen = -1;
    Clock::time_point seenAt;
    rt.log().SetSink([&](hs::LogLevel, std::string_view line) {
      if (!line.starts_with("main ")) return;
      std::lock_guard lock(m);
      seen = std::stoi(std::string(line.substr(5)));
      seenAt = Clock::now();
      cv.notify_all();
    });
    hs::BuildFirstScene(hs::ReadSceneValues(dir));
    hs::LiveReload reload(false);
    // Run occupies the current thread until Quit, so the saves have to come from a second one.
    std::thread writer([&] {
      {
        // The inner scope frees the mutex before the loop locks it again; holding it would
        // deadlock.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return seen == 0; });
      }
      for (int v = 1; v <= reloads; ++v) {
        Write(app.string() + ".new", Script(v));
        // Timing starts once the new text is complete under its temporary name, so only the rename
        // and what follows count.
        auto at = Clock::now();
        fs::rename(app.string() + ".new", app);
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen == v; })) break;
        ms.push_back(std::chrono::duration<double, std::milli>(seenAt - at).count());
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // between saves
      }
      // Also reached after a timeout, so Run still returns.
      rt.dispatcher().Post([&rt] { rt.player().Quit(0); });
    });
    rt.player().Run(std::nullopt);
    // The writer uses locals of this iteration by reference, so it must end before they are
    // destroyed.
    writer.join();
  }
  fs::remove_all(dir);
  // Returning here also keeps the indexing below off an empty vector.
  if (ms.size() < static_cast<size_t>(reloads)) {
    state.SkipWithError("a reload did not reach the new Main within 5 s");
    return;
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  // Nearest rank, rounded up: for 50 samples (4750 + 99) / 100 - 1 = 47, the 48th smallest.
  state.counters["p95_ms"] = ms[(ms.size() * 95 + 99) / 100 - 1];
  state.counters["max_ms"] = ms.back();
  state.counters["reloads"] = static_cast<double>(ms.size());
}
BENCHMARK(BM_ReloadWriteToNewMain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
