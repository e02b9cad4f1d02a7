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
//   download_bench --update URL [DIR] [--fps F] [--concurrent N] [--no-patches]
//                                        one whole update (catalog, download batch) from URL, with
//                                        unthrottled frames or F frames per second (the main thread
//                                        serving posted work between them), through DownloadAssets
//                                        or DownloadAssetsConcurrently with N transfers, fetching
//                                        patches where the manifest lists them (whole files with
//                                        --no-patches); prints the batch's TotalBytes, the body
//                                        bytes its requests received, seconds, frames, peak memory
//                                        and the longest main-thread step with what it was; with
//                                        DIR, the client's folders go there and stay after the run,
//                                        and a data folder already there is what the update starts
//                                        from (a content update of an earlier run's files)
//
// bench/download_compare.sh times --update against curl on nginx in one run;
// bench/delta_compare.sh times a content update with patches against whole files.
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
#include <thread>
#include <vector>

#include "assets/loader.h"
#include "io/file_helper.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/data/json_mapper.h"
#include "platform/web/web_request.h"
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

// The longest piece of main-thread work seen, and what it was.
struct Longest {
  Clock::duration time{};
  std::string what = "nothing";
  void See(Clock::duration d, const char* label) {
    if (d <= time) return;
    time = d;
    what = label;
  }
  double ms() const { return std::chrono::duration<double, std::milli>(time).count(); }
};

// Times every step of the wrapped routine on the main thread, named by what it did to the batch.
class TimedRoutine final : public hs::IEnumerator {
 public:
  TimedRoutine(std::shared_ptr<hs::IEnumerator> inner, std::shared_ptr<hs::DownloadStatus> status,
               Longest& longest)
      : inner_(std::move(inner)), status_(std::move(status)), longest_(longest) {}
  bool MoveNext() override {
    const int32_t files = status_->DownloadedFiles;
    const int64_t bytes = status_->TempDownloadedBytes;
    auto t0 = Clock::now();
    bool more = inner_->MoveNext();
    auto d = Clock::now() - t0;
    const char* what = first_  ? "routine step: the first (folders, file, first request)"
                       : !more ? "routine step: the batch's end"
                       : status_->DownloadedFiles != files     ? "routine step: a file finished"
                       : status_->TempDownloadedBytes != bytes ? "routine step: progress read"
                                                               : "routine step: waiting";
    longest_.See(d, what);
    first_ = false;
    return more;
  }
  hs::YieldInstruction Current() override { return inner_->Current(); }

 private:
  std::shared_ptr<hs::IEnumerator> inner_;
  std::shared_ptr<hs::DownloadStatus> status_;
  Longest& longest_;
  bool first_ = true;
};

struct Outcome {
  double seconds = 0;
  double longestStepMs = 0;
  std::string longestStep;
  int64_t bytes = 0;
  int64_t totalBytes = 0;  // the status's TotalBytes (patches count their own size)
  int64_t received = 0;    // body bytes of the batch's requests, retries and fall-backs included
  size_t patches = 0;      // entries planned as patches
  int64_t frames = 0;
  int32_t files = 0;
  bool ok = false;
  std::string error;
};

struct RunOptions {
  hs::ClockMode clock = hs::ClockMode::Unthrottled;
  double fps = 0;       // with the real clock: frames paced at this rate, posted work between
  int concurrent = 0;   // 0: DownloadAssets; else DownloadAssetsConcurrently with that many
  fs::path tmp;         // the client's folders; a fresh one under /tmp when empty
  bool keep = false;    // the caller removes tmp (outside its timing, as it does curl's files)
  bool patches = true;  // the runtime setting downloadPatches
};

// One frame, then (paced) the main thread idles until the next is due, serving posted work as the
// player does; every frame and every run of posted work is timed.
void Frame(hs::Runtime& rt, const RunOptions& o, Clock::time_point& nextDue, Longest& longest) {
  auto t0 = Clock::now();
  rt.player().Step();
  longest.See(Clock::now() - t0, "a whole frame");
  if (o.fps <= 0) return;
  nextDue += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / o.fps));
  if (nextDue < Clock::now()) nextDue = Clock::now();
  auto& d = rt.dispatcher();
  while (Clock::now() < nextDue) {
    if (!d.HasPending()) {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      continue;
    }
    auto w0 = Clock::now();
    d.RunPending();
    longest.See(Clock::now() - w0, "posted work between frames");
  }
}

// A whole update from `url` into a fresh persistent data folder.
Outcome RunUpdate(const std::string& url, RunOptions ro) {
  fs::path tmp = ro.tmp;
  if (tmp.empty()) {
    tmp = fs::temp_directory_path() / ("hs-download-bench-" + std::to_string(::getpid()));
  }
  // A kept folder's data is the client's content from an earlier update.
  if (ro.keep)
    fs::remove_all(tmp / "Resources");
  else
    fs::remove_all(tmp);
  fs::create_directories(tmp / "Resources/AssetsVersions/Android");
  std::ofstream(tmp / "Resources/AssetsVersions/Android/AssetsVersion.txt") << "v1";
  Outcome o;
  {
    hs::RuntimeOptions options;
    options.clock = ro.clock;
    options.resourcesPath = tmp / "Resources";
    options.persistentDataPath = tmp / "data";
    hs::Runtime rt(std::move(options));
    rt.settings().downloadPatches = ro.patches;
    auto* host = hs::GameObject::Create("bench")->AddComponent<hs::Component>();
    auto t0 = Clock::now();
    Longest longest;
    auto nextDue = Clock::now();
    hs::Downloader::SetDownloadAssetsUrl(url);
    auto catalog = hs::Downloader::UpdateCatalogs(nullptr, std::nullopt);
    while (!catalog.IsCompleted()) rt.player().Step();
    if (catalog.Result().isNetworkError) {
      o.error = catalog.Result().error.value_or("catalog update failed");
    } else if (auto status = hs::Downloader::GetDownloadStatus()) {
      // Each request is held to the end, so its count of received bytes outlives the batch's use.
      std::vector<std::shared_ptr<hs::WebRequest>> requests;
      auto keepRequest = [&requests](const std::shared_ptr<hs::WebRequest>& r) {
        requests.push_back(r);
      };
      hs::Routine batch = ro.concurrent > 0 ? hs::Downloader::DownloadAssetsConcurrently(
                                                  status, keepRequest, ro.concurrent)
                                            : hs::Downloader::DownloadAssets(status, keepRequest);
      // Only the batch's own work counts: the catalog update ran before.
      longest = Longest();
      const int64_t firstFrame = rt.player().time().frameCount;
      auto timed = std::make_shared<TimedRoutine>(std::move(batch).Share(), status, longest);
      auto c = host->StartCoroutine(timed);
      while (!c->done()) Frame(rt, ro, nextDue, longest);
      o.frames = rt.player().time().frameCount - firstFrame;
      o.bytes = status->DownloadedBytes();
      o.totalBytes = status->TotalBytes;
      o.patches = status->Patches.size();
      for (const auto& r : requests) o.received += static_cast<int64_t>(r->downloadedBytes());
      o.files = status->DownloadedFiles;
      o.ok = status->IsDone && !status->IsNetworkError;
      o.error = status->Error;
    } else {
      o.ok = true;
    }
    o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    o.longestStepMs = longest.ms();
    o.longestStep = longest.what;
  }
  if (!ro.keep) fs::remove_all(tmp);
  return o;
}

void BM_DownloadAt60Fps(benchmark::State& state) {
  fs::path dir =
      fs::temp_directory_path() / ("hs-download-bench-src-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  Prepare(dir, static_cast<int>(state.range(0)), static_cast<uint64_t>(state.range(1)), false);
  hs::DevServer server(dir.string());
  server.Start();
  double longest = 0, framesPerFile = 0;
  long before = PeakRssKiB();
  for (auto _ : state) {
    RunOptions ro;
    ro.clock = hs::ClockMode::Real;
    ro.fps = 60;
    Outcome o = RunUpdate(server.url(), ro);
    if (!o.ok) state.SkipWithError(o.error.c_str());
    longest = std::max(longest, o.longestStepMs);
    framesPerFile = static_cast<double>(o.frames) / std::max(1, o.files);
  }
  state.counters["longest_step_ms"] = longest;
  state.counters["frames_per_file"] = framesPerFile;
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
    if (mode == "--update" && argc >= 3) {
      RunOptions ro;
      for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--fps" && i + 1 < argc) {
          ro.fps = std::stod(argv[++i]);
          ro.clock = ro.fps > 0 ? hs::ClockMode::Real : hs::ClockMode::Unthrottled;
        } else if (a == "--concurrent" && i + 1 < argc) {
          ro.concurrent = std::stoi(argv[++i]);
        } else if (a == "--no-patches") {
          ro.patches = false;
        } else if (ro.tmp.empty() && a.rfind("--", 0) != 0) {
          ro.tmp = a;
          ro.keep = true;
        } else {
          throw std::invalid_argument("unknown option " + a);
        }
      }
      long before = PeakRssKiB();
      Outcome o = RunUpdate(argv[2], ro);
      std::printf(
          "bytes %lld total_bytes %lld received_bytes %lld patches %zu files %d frames %lld "
          "frames_per_file %.2f seconds %.3f peak_rss_MiB %.1f "
          "peak_rss_growth_MiB %.1f longest_step_ms %.3f (%s) %s\n",
          static_cast<long long>(o.bytes), static_cast<long long>(o.totalBytes),
          static_cast<long long>(o.received), o.patches, o.files, static_cast<long long>(o.frames),
          static_cast<double>(o.frames) / std::max(1, o.files), o.seconds,
          static_cast<double>(PeakRssKiB()) / 1024.0,
          static_cast<double>(PeakRssKiB() - before) / 1024.0, o.longestStepMs,
          o.longestStep.c_str(), o.ok ? "ok" : ("FAILED: " + o.error).c_str());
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
