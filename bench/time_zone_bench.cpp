// Zone lookups of the date helpers beside date/tz (Debian's libdate-tz, built to read the system's
// /usr/share/zoneinfo) on the same zone files: what the hand-written reader costs against the
// library. Built only where the library is installed.
#include <benchmark/benchmark.h>

#include <date/tz.h>

#include <chrono>
#include <cstdint>

#include "util/time_zone.h"

namespace {

constexpr const char* kZone = "Europe/Berlin";

// Unix times stepped through 1970..2037 (inside the file's transitions) or 2040..2100 (after the
// last one, where only the file's closing rule knows the offsets).
class Times {
 public:
  explicit Times(bool farFuture)
      : first_(farFuture ? 2'208'988'800 : 0), last_(farFuture ? 4'102'444'800 : 2'145'916'800) {}
  int64_t Next() {
    t_ += 86'400 * 3 + 17;
    if (t_ >= last_) t_ = first_;
    return t_;
  }

 private:
  int64_t first_, last_;
  int64_t t_ = first_;
};

// Registered first: the library scans the zone folder on its first use, once per process.
void BM_DateTzFirstUse(benchmark::State& state) {
  for (auto _ : state) {
    const auto* zone = date::locate_zone(kZone);
    benchmark::DoNotOptimize(zone->get_info(date::sys_seconds{std::chrono::seconds{0}}));
  }
}
BENCHMARK(BM_DateTzFirstUse)->Iterations(1);

void BM_LoadZoneFile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(hs::TimeZone::Load(kZone));
}
BENCHMARK(BM_LoadZoneFile);

// The library keeps every zone it has read: this is a lookup, not a load.
void BM_DateTzLocateZone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(date::locate_zone(kZone));
}
BENCHMARK(BM_DateTzLocateZone);

void BM_ZoneFileOffsetAt(benchmark::State& state) {
  const auto zone = hs::TimeZone::Load(kZone);
  Times times(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(zone.OffsetAt(times.Next()));
}
BENCHMARK(BM_ZoneFileOffsetAt)->Arg(0)->Arg(1);

void BM_DateTzOffsetAt(benchmark::State& state) {
  const auto* zone = date::locate_zone(kZone);
  Times times(state.range(0) != 0);
  for (auto _ : state) {
    const date::sys_seconds t{std::chrono::seconds{times.Next()}};
    benchmark::DoNotOptimize(zone->get_info(t).offset);
  }
}
BENCHMARK(BM_DateTzOffsetAt)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
