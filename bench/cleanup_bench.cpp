// The clean-ups of the root folder with nothing to delete: 100,000 downloaded files, all listed by
// the stored manifest, which is mapped before the timing, as the launch maps it before any
// clean-up runs.
// cleanup_compare.sh makes the files with `cleanup_bench --generate DIR` and times
// `find | sort | comm` over the same folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "platform/core/runtime.h"
#include "stored_content.h"
#include "update/downloader.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100000;
fs::path gData;

template <class Clean>
void Run(benchmark::State& state, Clean clean) {
  hs::RuntimeOptions o;
  o.resourcesPath = fs::path(HS_SOURCE_DIR) / "samples/demo/Resources";
  o.persistentDataPath = gData;
  o.captureLog = true;
  hs::Runtime rt(std::move(o));
  // The launch maps the stored manifest; the clean-ups after it use that record.
  (void)hs::UpdateManifest::Stored();
  for (auto _ : state) {
    if (clean() != 0) state.SkipWithError("the clean-up deleted a listed file");
  }
}

void BM_DeleteAllInvalidAssets(benchmark::State& state) {
  Run(state, [] { return hs::Downloader::DeleteAllInvalidAssets(false); });
}
void BM_DeleteStaleAssets(benchmark::State& state) {
  Run(state, [] { return hs::Downloader::DeleteStaleAssets(); });
}
BENCHMARK(BM_DeleteAllInvalidAssets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteStaleAssets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
    bench::MakeStoredContent(argv[2], kFiles);
    return 0;
  }
  bool owns = false;
  if (const char* dir = std::getenv("HS_CLEANUP_BENCH_DIR")) {
    gData = dir;
  } else {
    gData = fs::temp_directory_path() /
            ("hotshell-cleanup-bench-" + std::to_string(std::random_device{}()));
    bench::MakeStoredContent(gData, kFiles);
    owns = true;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (owns) fs::remove_all(gData);
  return 0;
}
