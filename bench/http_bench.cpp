// Http.Get of a large body from the loopback test server, next to curl's command-line tool on the
// same URL in the same run, and the memory that GET needs.
//
//   http_bench                  Google Benchmark cases (HttpGet of 256 MiB of text or of bytes,
//                               CurlGet, small GETs)
//   http_bench --serve          serves the bodies on 127.0.0.1, prints its base URL, ends at EOF
//   http_bench --get URL        one Http.Get of URL; prints bytes, seconds and peak memory
//   http_bench --libcurl URL    the same with a plain libcurl program keeping the body in memory
//
// bench/http_compare.sh times whole processes (--get and --libcurl against curl).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "net/http.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/web/reachability.h"
#include "support/test_server.h"

extern char** environ;

namespace {

using hs::test::TestServer;

constexpr uint64_t kLargeBody = uint64_t{256} << 20;

// Text bodies (printable ASCII), as the text read of a result expects them; made from a
// repeating table so that the server is not what the benchmark measures.
void AsciiFill(uint64_t offset, char* out, size_t n) {
  static const std::string table = [] {
    std::string p(26 * 8192, 'a');
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>('a' + i % 26);
    return p;
  }();
  TestServer::FillRepeating(table, 26, offset, out, n);
}

void AddRoutes(TestServer& server) {
  server.Get("/text", [](const httplib::Request& req, httplib::Response& res) {
    uint64_t size = req.has_param("size") ? std::stoull(req.get_param_value("size")) : 1024;
    TestServer::ServeBytes(req, res, size, AsciiFill, "text/plain");
  });
  server.AddStandardRoutes();
}

TestServer& Server() {
  static TestServer* server = [] {
    auto* s = new TestServer();  // lives for the process: benchmarks share it
    AddRoutes(*s);
    s->Start();
    return s;
  }();
  return *server;
}

std::unique_ptr<hs::Runtime> MakeRuntime() {
  hs::RuntimeOptions o;
  o.captureLog = true;
  auto rt = std::make_unique<hs::Runtime>(std::move(o));
  rt->settings().reachability = hs::NetworkReachability::ReachableViaLocalAreaNetwork;
  return rt;
}

hs::HttpResult Get(const std::string& url) {
  auto info = std::make_shared<hs::HttpRequest>();
  info->url = url;
  info->timeout = 0;
  auto task = hs::Http::Get(info);
  // Between frames the main thread waits for posted work, so a finished request resumes at once.
  if (!hs::Runtime::Current().player().RunUntil([&] { return task.IsCompleted(); }, 200000)) {
    throw std::runtime_error("Http.Get did not complete");
  }
  return std::move(task.Result());  // the result holds the body: move it, do not copy it
}

long PeakRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Argument 0: a text body; 1: a binary one (not UTF-8), whose text nobody reads.
void BM_HttpGet(benchmark::State& state) {
  const char* route = state.range(0) == 0 ? "/text" : "/bytes";
  auto url = Server().url(std::string(route) + "?size=" + std::to_string(kLargeBody));
  auto rt = MakeRuntime();
  long before = PeakRssKiB();
  for (auto _ : state) {
    auto r = Get(url);
    if (!r.IsOk() || !r.data || r.data->size() != kLargeBody) {
      state.SkipWithError("bad result");
      break;
    }
    benchmark::DoNotOptimize(r.data->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeBody));
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(PeakRssKiB() - before) / 1024.0;
  state.counters["body_MiB"] = static_cast<double>(kLargeBody >> 20);
}
BENCHMARK(BM_HttpGet)
    ->ArgName("binary")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_CurlGet(benchmark::State& state) {
  auto url = Server().url("/text?size=" + std::to_string(kLargeBody));
  std::string curl = "curl";
  for (auto _ : state) {
    const char* argv[] = {"curl", "-s", "-o", "/dev/null", url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, curl.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) !=
        0) {
      state.SkipWithError("curl is not installed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeBody));
}
BENCHMARK(BM_CurlGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Per-request cost of small GETs (connection reuse).
void BM_HttpGetSmall(benchmark::State& state) {
  auto url = Server().url("/ok");
  auto rt = MakeRuntime();
  for (auto _ : state) {
    auto r = Get(url);
    if (!r.IsOk()) {
      state.SkipWithError("bad result");
      break;
    }
  }
}
BENCHMARK(BM_HttpGetSmall)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

int Serve() {
  TestServer server;
  AddRoutes(server);
  server.Start();
  std::cout << server.url("") << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

hs::Task<void> GetAndQuit(std::string url, hs::HttpResult* out) {
  auto info = std::make_shared<hs::HttpRequest>();
  info->url = std::move(url);
  info->timeout = 0;
  *out = co_await hs::Http::Get(info);
  hs::Runtime::Current().player().Quit(0);
}

// As the shell runs it: real frames at 60 per second, the main thread idle between them.
int GetOnce(const std::string& url) {
  hs::RuntimeOptions o;
  o.captureLog = true;
  o.clock = hs::ClockMode::Real;
  hs::Runtime rt(std::move(o));
  rt.settings().reachability = hs::NetworkReachability::ReachableViaLocalAreaNetwork;
  auto start = std::chrono::steady_clock::now();
  hs::HttpResult r;
  auto task = GetAndQuit(url, &r);
  rt.player().Run();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!task.IsCompleted() || !r.IsOk()) {
    std::cerr << "GET failed: " << r.error.value_or("") << "\n";
    return 1;
  }
  std::cout << "bytes=" << (r.data ? r.data->size() : 0) << " seconds=" << seconds
            << " peak_rss_kib=" << PeakRssKiB() << std::endl;
  return 0;
}

struct PlainBody {
  CURL* handle = nullptr;
  std::string bytes;
  bool reserved = false;
};

size_t AppendBody(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<PlainBody*>(user);
  if (!body->reserved) {
    // Reserved once from the announced length, with huge pages, as our in-memory handler does.
    body->reserved = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(body->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0) {
      body->bytes.reserve(static_cast<size_t>(length));
      constexpr uintptr_t kHuge = uintptr_t{2} << 20;
      auto begin = (reinterpret_cast<uintptr_t>(body->bytes.data()) + kHuge - 1) & ~(kHuge - 1);
      auto end =
          (reinterpret_cast<uintptr_t>(body->bytes.data()) + body->bytes.capacity()) & ~(kHuge - 1);
      if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
  }
  body->bytes.append(data, size * n);
  return size * n;
}

int LibcurlOnce(const std::string& url) {
  PlainBody body;
  body.handle = curl_easy_init();
  if (!body.handle) return 1;
  curl_easy_setopt(body.handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(body.handle, CURLOPT_BUFFERSIZE, 512L * 1024L);
  curl_easy_setopt(body.handle, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(body.handle, CURLOPT_WRITEFUNCTION, AppendBody);
  CURLcode code = curl_easy_perform(body.handle);
  curl_easy_cleanup(body.handle);
  if (code != CURLE_OK) {
    std::cerr << "libcurl GET failed: " << curl_easy_strerror(code) << "\n";
    return 1;
  }
  std::cout << "bytes=" << body.bytes.size() << " peak_rss_kib=" << PeakRssKiB() << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--serve") return Serve();
  if (argc >= 3 && std::string(argv[1]) == "--get") return GetOnce(argv[2]);
  if (argc >= 3 && std::string(argv[1]) == "--libcurl") return LibcurlOnce(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
