// Utilities on hot paths: size texts (download progress every frame), chat time stamps (one per
// message shown), zone lookups, digests and the short-text cipher.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/core/runtime.h"
#include "util/date_format_info.h"
#include "util/string_extension.h"
#include "util/time_extenstion.h"
#include "util/time_zone.h"
#include "util/utility.h"

namespace {

// Gives a benchmark a live runtime with the zone and the Chinese date formats fixed, so the chat
// texts do not depend on the machine's own settings. Both are set only after the runtime has been
// created.
struct BenchRuntime {
  BenchRuntime() {
    hs::RuntimeOptions o;
    o.captureLog = true;
    o.workerThreads = 2;
    rt = std::make_unique<hs::Runtime>(std::move(o));
    rt->settings().timeZone = "CST-8";
    hs::DateFormatInfo::SetCurrent(hs::DateFormatInfo::ChineseSimplified());
  }
  std::unique_ptr<hs::Runtime> rt;
};

void BM_GetFormatSize(benchmark::State& state) {
  int64_t size = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hs::Utility::GetFormatSize(size, " "));
    // Runs through 1, 10, 37, 118 and so on, then restarts at 1 above 2^42, so the calls cover
    // small and very large sizes.
    size = size * 3 + 7;
    if (size > (int64_t{1} << 42)) size = 1;
  }
}
BENCHMARK(BM_GetFormatSize);

void BM_GetChatTimeDesc(benchmark::State& state) {
  BenchRuntime r;
  const int64_t now = 1'710'000'000'000;
  // Pins the runtime's clock to the first stamp, so the ages below are the same in every run.
  r.rt->settings().now = std::chrono::system_clock::time_point(std::chrono::milliseconds(now));
  int64_t t = now;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hs::TimeExtenstion::GetChatTimeDesc(t));
    // One hour older per call, back to exactly 30 days: 721 different stamps before it starts
    // again at now.
    t -= 3'600'000;
    if (t < now - 30LL * 86'400'000) t = now;
  }
}
BENCHMARK(BM_GetChatTimeDesc);

void BM_TimeZoneOffsetAt(benchmark::State& state) {
  const auto zone = *hs::TimeZone::FromPosix("CET-1CEST,M3.5.0,M10.5.0/3");
  int64_t t = 1'700'000'000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zone.OffsetAt(t));
    // Three days and 17 seconds per step move both the date and the time of day, so the lookups
    // fall in summer and in winter time.
    t += 86'400 * 3 + 17;
  }
}
BENCHMARK(BM_TimeZoneOffsetAt);

void BM_GetMD5_32(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(hs::StringExtension::GetMD5_32(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetMD5_32)->Arg(64)->Arg(4096);

void BM_AesRoundTrip(benchmark::State& state) {
  const std::string key = "0123456789abcdef";
  const std::string text = "{\"uid\":123456,\"token\":\"abcdef\"}";
  for (auto _ : state) {
    // One iteration times both directions, as the decryption takes the fresh ciphertext.
    auto enc = hs::StringExtension::AesEncrypt(text, key);
    benchmark::DoNotOptimize(hs::StringExtension::AesDecrypt(*enc, key));
  }
}
BENCHMARK(BM_AesRoundTrip);

}  // namespace

BENCHMARK_MAIN();
