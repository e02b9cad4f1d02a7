// The timer service's per-frame pass over 10,000 running timers: with a Lua update callback each
// (plain, and one that receives the timer), against a bare loop that calls the same Lua functions
// with lua_pcall; and with no callbacks at all. Then one frame in which N timers all end, for N
// from 10^3 to 10^6: its time should grow in proportion to N.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hotfix/hotfix_runtime_manager.h"
#include "paired.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "platform/script/bind.h"
#include "services/timer_manager.h"

namespace {

constexpr int kTimers = 10000;

constexpr const char* kScript = R"(
  calls = 0
  plain, withTimer = {}, {}
  for i = 1, 10000 do
    plain[i] = function() calls = calls + 1 end
    withTimer[i] = function(timer) calls = calls + 1 end
  end
  function TakeTimers(list)
    for i = 1, #list do TimerManager.Get():OnUpdate(list[i]) end
  end
)";

struct Frame {
  Frame() {
    hs::RuntimeOptions o;
    o.clock = hs::ClockMode::Manual;
    o.captureLog = true;
    o.workerThreads = 1;
    runtime = std::make_unique<hs::Runtime>(std::move(o));
    runtime->player().Step(1.0f / 60);  // a frame time for the timers to gather
  }
  void LoadScript() {
    hs::HotfixRuntimeManager::Load(std::vector<uint8_t>(kScript, kScript + std::strlen(kScript)));
    domain = hs::HotfixRuntimeManager::appdomain();
    domain->SetCheckStackBalance(false);  // as in release builds
  }
  static void Pass() { hs::TimerManager::Instance()->OnFrame(); }
  // Registry references to the plain functions, for the bare loop.
  std::vector<int> PlainRefs() const {
    lua_State* L = domain->state();
    lua_getglobal(L, "plain");
    std::vector<int> refs;
    for (int i = 1; i <= kTimers; ++i) {
      lua_rawgeti(L, -1, i);
      refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    }
    lua_pop(L, 1);
    return refs;
  }

  std::unique_ptr<hs::Runtime> runtime;
  std::shared_ptr<hs::script::ScriptDomain> domain;
};

void TimersWithLuaCallbacks(benchmark::State& state, const char* list) {
  Frame f;
  f.LoadScript();
  f.domain->Global("TakeTimers").Call<void>(f.domain->Global(list));
  for (auto _ : state) Frame::Pass();
  state.SetItemsProcessed(state.iterations() * kTimers);
  if (f.domain->Global("calls").As<int64_t>() < state.iterations() * kTimers)
    state.SkipWithError("not every callback ran");
}

void BM_TimerPassPlainLuaCallbacks(benchmark::State& state) {
  TimersWithLuaCallbacks(state, "plain");
}
BENCHMARK(BM_TimerPassPlainLuaCallbacks)->Unit(benchmark::kMicrosecond);

void BM_TimerPassLuaCallbacksWithTimer(benchmark::State& state) {
  TimersWithLuaCallbacks(state, "withTimer");
}
BENCHMARK(BM_TimerPassLuaCallbacksWithTimer)->Unit(benchmark::kMicrosecond);

void BM_BareLuaPcallLoop(benchmark::State& state) {
  Frame f;
  f.LoadScript();
  lua_State* L = f.domain->state();
  const std::vector<int> refs = f.PlainRefs();
  for (auto _ : state) {
    for (int ref : refs) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
      if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kTimers);
  for (int ref : refs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_BareLuaPcallLoop)->Unit(benchmark::kMicrosecond);

// The pass and the bare loop of the two benchmarks above measured in alternating blocks of runs in
// one process, over the same functions of the same state.
void BM_TimerPassAgainstBareLoop(benchmark::State& state) {
  constexpr int kRunsPerBlock = 8;
  Frame f;
  f.LoadScript();
  f.domain->Global("TakeTimers").Call<void>(f.domain->Global("plain"));
  lua_State* L = f.domain->state();
  const std::vector<int> refs = f.PlainRefs();
  bench::Paired paired;
  for (auto _ : state) {
    paired.Time(kRunsPerBlock, Frame::Pass, [&] {
      for (int ref : refs) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
      }
    });
  }
  for (int ref : refs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  paired.Report(state, "pass", "bare", "us");
  if (f.domain->Global("calls").As<int64_t>() <
      static_cast<int64_t>(state.iterations()) * kRunsPerBlock * kTimers * 2)
    state.SkipWithError("not every callback ran");
}
BENCHMARK(BM_TimerPassAgainstBareLoop)->Unit(benchmark::kMillisecond);

// The script host's plain callbacks made from the same functions, called in a loop: what a timer
// pays for the delegate alone.
void BM_DelegateLoop(benchmark::State& state) {
  Frame f;
  f.LoadScript();
  std::vector<std::function<void()>> callbacks;
  auto plain = f.domain->Global("plain").As<std::vector<hs::script::ScriptValue>>();
  for (const auto& fn : plain) callbacks.push_back(fn.As<std::function<void()>>());
  for (auto _ : state)
    for (const auto& cb : callbacks) cb();
  state.SetItemsProcessed(state.iterations() * kTimers);
}
BENCHMARK(BM_DelegateLoop)->Unit(benchmark::kMicrosecond);

void BM_TimerPassNoCallbacks(benchmark::State& state) {
  Frame f;
  for (int i = 0; i < kTimers; ++i) hs::TimerManager::Get();
  for (auto _ : state) Frame::Pass();
  state.SetItemsProcessed(state.iterations() * kTimers);
  state.counters["ns_per_timer"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kTimers,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TimerPassNoCallbacks)->Unit(benchmark::kMicrosecond);

// N timers taken before the frame (not timed) all end in it and go back to the cache.
void BM_TimerPassAllEnd(benchmark::State& state) {
  Frame f;
  f.runtime->player().Step(0.1f);  // longer than the timers' period
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < n; ++i) hs::TimerManager::Get(0.05f);
    state.ResumeTiming();
    Frame::Pass();
  }
  if (!hs::TimerManager::usingTimers().empty()) state.SkipWithError("a timer did not end");
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["ns_per_timer"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TimerPassAllEnd)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
