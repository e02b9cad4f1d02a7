// PoolerManager: Get/Set pairs from a warm pool (no load, no clone), with the heap allocations
// per pair counted by a replaced global operator new.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "services/pooler_manager.h"

namespace {
std::atomic<long long> gAllocations{0};
}  // namespace

// GCC takes the replaced operators' malloc and free for a mismatched pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using hs::GameObject;
using hs::PoolerManager;

// state.range(0): free objects in the pool; state.range(1): 1 caches under the holder.
void BM_PoolGetSet(benchmark::State& state) {
  hs::RuntimeOptions o;
  o.clock = hs::ClockMode::Manual;
  o.captureLog = true;
  hs::Runtime rt(o);
  auto tpl = GameObject::CreateAsset("Bullet");
  tpl->CreateAssetChild("Trail");
  PoolerManager::OnLoad([&](const std::string&, const std::optional<std::string>&) {
    return hs::Ref<hs::Object>(tpl);
  });
  const bool cache = state.range(1) != 0;
  std::vector<hs::Ref<GameObject>> warm;
  for (int64_t i = 0; i < state.range(0); ++i) warm.push_back(PoolerManager::Get("Bullet"));
  for (auto& go : warm) PoolerManager::Set(go.get(), cache);
  // One round so every list has reached its size.
  for (int i = 0; i < 4; ++i) PoolerManager::Set(PoolerManager::Get("Bullet").get(), cache);

  constexpr int kPairs = 100000;
  long long allocations = 0;
  for (auto _ : state) {
    long long before = gAllocations.load(std::memory_order_relaxed);
    for (int i = 0; i < kPairs; ++i) {
      hs::Ref<GameObject> go = PoolerManager::Get("Bullet");
      PoolerManager::Set(go.get(), cache);
    }
    allocations += gAllocations.load(std::memory_order_relaxed) - before;
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
  state.counters["ns/pair"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kPairs),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  state.counters["allocs/pair"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * kPairs);
}
BENCHMARK(BM_PoolGetSet)->Args({1, 1})->Args({1, 0})->Args({100, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
