// The hot update's download against a content server on loopback.
//
//   download_bench                       Google Benchmark: a batch from the in-process development
//                                        server at 60 frames per second (manual clock), with the
//                                        longest main-thread time of one routine step
//   download_bench --prepare DIR N SIZE [--md5]
//                                        writes N files of SIZE bytes, their manifest (with each
//                                        file's MD5, as `hotshell pack` writes it, on request) and
//                                        digest file under DIR/Android (assets version "v1"), and
//                                        DIR/urls.txt (one path per line)
//   download_bench --update URL [DIR]    one whole update (catalog, download batch) from URL with
//                                        unthrottled frames; prints seconds, peak memory growth
//                                        and the longest routine step; with DIR, the client's
//                                        folders go there and stay after the run
//
// bench/download_compare.sh times --update against curl on nginx in one run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "assets/loader.h"
#include "io/file_helper.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/data/json_mapper.h"
#include "update/dev_server.h"
#include "update/downloader.h"
#include "util/string_extension.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long PeakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void Prepare(const fs::path& dir, int count, uint64_t size, bool withMd5) {
  fs::create_directories(dir / "Android/files");
  hs::Json manifest = {{"files", hs::Json::array()}, {"zips", hs::Json::array()}};
  std::ofstream urls(dir / "urls.txt");
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + 7) % 251);
  for (int n = 0; n < count; ++n) {
    std::string path = "files/f" + std::to_string(n) + "_12345678901234567.bin";
    std::ofstream out(dir / "Android" / path, std::ios::binary);
    for (uint64_t left = size; left > 0;) {
      auto take = static_cast<std::streamsize>(std::min<uint64_t>(left, block.size()));
      out.write(block.data(), take);
      left -= static_cast<uint64_t>(take);
    }
    hs::Json entry = {{"path", path}, {"size", size}};
    if (withMd5) {
      out.close();
      entry["md5"] = *hs::FileHelper::GetMD5((dir / "Android" / path).string());
    }
    manifest["files"].push_back(std::move(entry));
    urls << "Android/" << path << "\n";
  }
  std::string text = hs::DumpJson(manifest, true);
  std::ofstream(dir / "Android/Update-v1.json", std::ios::binary) << text;
  std::ofstream(dir / "Android/MD5-v1.txt", std::ios::binary)
      << Lower(hs::StringExtension::GetMD5_16(text));
}

// Times every step of the wrapped routine on the main thread.
class TimedRoutine final : public hs::IEnumerator {
 public:
  explicit TimedRoutine(std::shared_ptr<hs::IEnumerator> inner) : inner_(std::move(inner)) {}
  bool MoveNext() override {
    auto t0 = Clock::now();
    bool more = inner_->MoveNext();
    longest_ = std::max(longest_, Clock::now() - t0);
    return more;
  }
  hs::YieldInstruction Current() override { return inner_->Current(); }
  double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

 private:
  std::shared_ptr<hs::IEnumerator> inner_;
  Clock::duration longest_{};
};

struct Outcome {
  double seconds = 0;
  double longestStepMs = 0;
  int64_t bytes = 0;
  int64_t frames = 0;
  bool ok = false;
  std::string error;
};

// A whole update from `url` into a fresh persistent data folder under `tmp` (removed after the run
// unless `keep`: the caller then removes it outside its timing, as it does curl's files).
Outcome RunUpdate(const std::string& url, hs::ClockMode clock, fs::path tmp = {},
                  bool keep = false) {
  if (tmp.empty()) {
    tmp = fs::temp_directory_path() / ("hs-download-bench-" + std::to_string(::getpid()));
  }
  fs::remove_all(tmp);
  fs::create_directories(tmp / "Resources/AssetsVersions/Android");
  std::ofstream(tmp / "Resources/AssetsVersions/Android/AssetsVersion.txt") << "v1";
  Outcome o;
  {
    hs::RuntimeOptions options;
    options.clock = clock;
    options.resourcesPath = tmp / "Resources";
    options.persistentDataPath = tmp / "data";
    hs::Runtime rt(std::move(options));
    auto* host = hs::GameObject::Create("bench")->AddComponent<hs::Component>();
    auto t0 = Clock::now();
    hs::Downloader::SetDownloadAssetsUrl(url);
    auto catalog = hs::Downloader::UpdateCatalogs(nullptr, std::nullopt);
    auto& player = rt.player();
    while (!catalog.IsCompleted()) player.Step();
    if (catalog.Result().isNetworkError) {
      o.error = catalog.Result().error.value_or("catalog update failed");
    } else if (auto status = hs::Downloader::GetDownloadStatus()) {
      auto timed =
          std::make_shared<TimedRoutine>(hs::Downloader::DownloadAssets(status, nullptr).Share());
      auto c = host->StartCoroutine(timed);
      while (!c->done()) player.Step();
      o.longestStepMs = timed->longestMs();
      o.frames = player.time().frameCount;
      o.bytes = status->DownloadedBytes();
      o.ok = status->IsDone && !status->IsNetworkError;
      o.error = status->Error;
    } else {
      o.ok = true;
    }
    o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  if (!keep) fs::remove_all(tmp);
  return o;
}

void BM_DownloadAt60Fps(benchmark::State& state) {
  fs::path dir =
      fs::temp_directory_path() / ("hs-download-bench-src-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  Prepare(dir, static_cast<int>(state.range(0)), static_cast<uint64_t>(state.range(1)), false);
  hs::DevServer server(dir.string());
  server.Start();
  double longest = 0;
  long before = PeakRssKiB();
  for (auto _ : state) {
    Outcome o = RunUpdate(server.url(), hs::ClockMode::Real);
    if (!o.ok) state.SkipWithError(o.error.c_str());
    longest = std::max(longest, o.longestStepMs);
  }
  state.counters["longest_step_ms"] = longest;
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(PeakRssKiB() - before) / 1024.0;
  state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1));
  server.Stop();
  fs::remove_all(dir);
}
BENCHMARK(BM_DownloadAt60Fps)
    ->Args({1, 64 << 20})
    ->Args({200, 20 << 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "--prepare" && (argc == 5 || (argc == 6 && std::string(argv[5]) == "--md5"))) {
      Prepare(argv[2], std::stoi(argv[3]), std::stoull(argv[4]), argc == 6);
      return 0;
    }
    if (mode == "--update" && (argc == 3 || argc == 4)) {
      long before = PeakRssKiB();
      Outcome o = argc == 4 ? RunUpdate(argv[2], hs::ClockMode::Unthrottled, argv[3], true)
                            : RunUpdate(argv[2], hs::ClockMode::Unthrottled);
      std::printf(
          "bytes %lld frames %lld seconds %.3f peak_rss_growth_MiB %.1f longest_step_ms %.3f %s\n",
          static_cast<long long>(o.bytes), static_cast<long long>(o.frames), o.seconds,
          static_cast<double>(PeakRssKiB() - before) / 1024.0, o.longestStepMs,
          o.ok ? "ok" : ("FAILED: " + o.error).c_str());
      return o.ok ? 0 : 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "download_bench: %s\n", e.what());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
