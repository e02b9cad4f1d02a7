// Extraction and digest figures: a 200 MiB archive of large files, an archive of 5,000 small files
// (asynchronous extraction, 1 ms wait per file, real clock), and the MD5 of a 1 GiB file. The data
// is made in a temporary folder at start and removed at exit, or taken from HS_IO_BENCH_DIR
// (io_compare.sh makes it there with `io_bench --generate DIR` so that unzip reads the same files).
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/file_helper.h"
#include "io/zip_utility.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLargeFiles = 4;
constexpr size_t kLargeFileBytes = 50u << 20;  // 4 x 50 MiB
constexpr int kSmallFiles = 5000;
constexpr size_t kSmallFileBytes = 2048;
constexpr size_t kDigestBytes = size_t{1} << 30;

// Text-like data that deflates to about a third, like game assets that are not already packed.
void FillData(std::vector<char>& buf, std::mt19937_64& rng) {
  static const char* words[] = {"alpha ", "bravo ", "charlie ", "delta ",  "echo ", "foxtrot ",
                                "golf ",  "hotel ", "india ",   "juliet ", "kilo ", "lima "};
  size_t i = 0;
  while (i < buf.size()) {
    uint64_t r = rng();
    if (r % 4 == 0) {
      buf[i++] = static_cast<char>(r >> 8);  // some noise
      continue;
    }
    const char* w = words[(r >> 16) % 12];
    for (size_t k = 0; w[k] && i < buf.size(); ++k) buf[i++] = w[k];
  }
}

void WriteFile(const fs::path& p, size_t bytes, std::mt19937_64& rng) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  std::vector<char> buf(std::min<size_t>(bytes, 4u << 20));
  for (size_t done = 0; done < bytes; done += buf.size()) {
    FillData(buf, rng);
    out.write(buf.data(), static_cast<std::streamsize>(std::min(buf.size(), bytes - done)));
  }
}

// large.zip, small.zip and big.bin in `dir`.
void Generate(const fs::path& dir) {
  hs::Runtime rt;
  std::mt19937_64 rng(42);
  fs::create_directories(dir);
  for (int i = 0; i < kLargeFiles; ++i) {
    WriteFile(dir / "src-large" / "large" / ("asset" + std::to_string(i) + ".bin"), kLargeFileBytes,
              rng);
  }
  for (int i = 0; i < kSmallFiles; ++i) {
    WriteFile(dir / "src-small" / "small" / ("f" + std::to_string(i % 50)) /
                  ("s" + std::to_string(i) + ".txt"),
              kSmallFileBytes, rng);
  }
  if (!hs::ZipUtility::Zip(std::vector<std::string>{(dir / "src-large" / "large").string()},
                           (dir / "large.zip").string()) ||
      !hs::ZipUtility::Zip(std::vector<std::string>{(dir / "src-small" / "small").string()},
                           (dir / "small.zip").string())) {
    std::fprintf(stderr, "io_bench: cannot make the archives\n");
    std::exit(1);
  }
  fs::remove_all(dir / "src-large");
  fs::remove_all(dir / "src-small");
  WriteFile(dir / "big.bin", kDigestBytes, rng);
}

fs::path gData;
bool gOwnsData = false;

// Runs the frame loop on the real clock until the task completes (once per Runtime: a player that
// quit stays quit).
template <class T>
void RunToEnd(hs::Runtime& rt, hs::Task<T>& task) {
  task.state()->OnCompleted([&rt] { rt.player().Quit(0); });
  if (!task.IsCompleted()) rt.player().Run();
}

hs::RuntimeOptions RealClock() {
  hs::RuntimeOptions o;
  o.clock = hs::ClockMode::Real;
  o.targetFrameRate = 60;
  o.captureLog = true;
  return o;
}

// Extracts `zip` into a fresh `out` in each iteration, on the calling thread.
void UnzipSync(benchmark::State& state, const char* zip, const char* out) {
  hs::Runtime rt(RealClock());
  fs::path dir = gData / out;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
    if (!hs::ZipUtility::UnzipFile((gData / zip).string(), dir.string())) {
      state.SkipWithError("extraction failed");
    }
  }
  fs::remove_all(dir);
}

// The same through UnzipFileAsync, with frames running until it ends. Reading the archive is
// timed, as unzip's own reading is when the compare script times it.
void UnzipAsync(benchmark::State& state, const char* zip, const char* out) {
  fs::path dir = gData / out;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    auto rt = std::make_unique<hs::Runtime>(RealClock());  // a player quits only once
    state.ResumeTiming();
    auto bytes = hs::FileHelper::ReadAllBytes((gData / zip).string());
    auto task = hs::ZipUtility::UnzipFileAsync(std::move(bytes), dir.string());
    RunToEnd(*rt, task);
    if (!task.Result()) state.SkipWithError("extraction failed");
    state.PauseTiming();
    rt.reset();
    state.ResumeTiming();
  }
  fs::remove_all(dir);
}

void BM_UnzipLargeFiles(benchmark::State& state) {
  UnzipSync(state, "large.zip", "out-large");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeFiles * kLargeFileBytes));
}

void BM_UnzipLargeFilesAsync(benchmark::State& state) {
  UnzipAsync(state, "large.zip", "out-large-async");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeFiles * kLargeFileBytes));
}

void BM_UnzipSmallFilesAsync(benchmark::State& state) {
  UnzipAsync(state, "small.zip", "out-small");
}

void BM_UnzipSmallFilesSync(benchmark::State& state) {
  UnzipSync(state, "small.zip", "out-small-sync");
}

void BM_GetMD5(benchmark::State& state) {
  hs::Runtime rt(RealClock());
  std::string path = (gData / "big.bin").string();
  for (auto _ : state) benchmark::DoNotOptimize(hs::FileHelper::GetMD5(path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDigestBytes));
}

void BM_GetMD5Async(benchmark::State& state) {
  std::string path = (gData / "big.bin").string();
  for (auto _ : state) {
    state.PauseTiming();
    auto rt = std::make_unique<hs::Runtime>(RealClock());
    state.ResumeTiming();
    auto task = hs::FileHelper::GetMD5Async(path);
    RunToEnd(*rt, task);
    benchmark::DoNotOptimize(task.Result());
    state.PauseTiming();
    rt.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDigestBytes));
}

BENCHMARK(BM_UnzipLargeFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UnzipLargeFilesAsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UnzipSmallFilesAsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_UnzipSmallFilesSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GetMD5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GetMD5Async)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
    Generate(argv[2]);
    return 0;
  }
  if (const char* dir = std::getenv("HS_IO_BENCH_DIR")) {
    gData = dir;
  } else {
    gData =
        fs::temp_directory_path() / ("hotshell-io-bench-" + std::to_string(std::random_device{}()));
    gOwnsData = true;
    Generate(gData);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gOwnsData) fs::remove_all(gData);
  return 0;
}
