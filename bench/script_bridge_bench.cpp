// The script bridges against a direct lua_pcall of the same Lua function: a script callback made
// into a host callback (a named convertor type and a generic std::function), and one await round
// trip of a script async method (the awaited task completes, the builder posts the resumption,
// the main thread runs it, and the method awaits its next task).
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "hotfix/hotfix_runtime_manager.h"
#include "platform/core/dispatcher.h"
#include "platform/core/named_callback.h"
#include "platform/core/runtime.h"
#include "platform/core/task.h"
#include "platform/script/bind.h"

namespace {

using hs::script::ScriptDomain;
using hs::script::ScriptValue;

constexpr const char* kScript = R"(
  function Compare(a, b) return a - b end
  function NextOnce() return Next() end
  function AwaitForever()
    return async(function()
      local n = 0
      while true do await(Next()); n = n + 1 end
    end)
  end
)";

// A runtime with a loaded hotfix domain, and the task the script awaits next.
struct Bridge {
  Bridge() {
    hs::RuntimeOptions o;
    o.captureLog = true;
    o.workerThreads = 1;
    runtime = std::make_unique<hs::Runtime>(std::move(o));
    hs::HotfixRuntimeManager::Load(std::vector<uint8_t>(kScript, kScript + std::strlen(kScript)));
    domain = hs::HotfixRuntimeManager::appdomain();
    domain->SetCheckStackBalance(false);  // as in release builds
    domain->Function("Next", [this] {
      next = hs::TaskCompletionSource<int>();
      return next.GetTask();
    });
  }
  std::unique_ptr<hs::Runtime> runtime;
  std::shared_ptr<ScriptDomain> domain;
  hs::TaskCompletionSource<int> next;
};

void BM_DirectPcall(benchmark::State& state) {
  Bridge b;
  lua_State* L = b.domain->state();
  lua_getglobal(L, "Compare");
  int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  int i = 0;
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    lua_pushinteger(L, ++i);
    lua_pushinteger(L, 1);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) throw std::runtime_error(lua_tostring(L, -1));
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, fn);
}
BENCHMARK(BM_DirectPcall);

void BM_ConvertedCallback(benchmark::State& state) {
  Bridge b;
  auto compare = b.domain->Global("Compare").As<hs::Comparison<int>>();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(compare(++i, 1));
}
BENCHMARK(BM_ConvertedCallback);

void BM_GenericCallback(benchmark::State& state) {
  Bridge b;
  auto compare = b.domain->Global("Compare").As<std::function<int(int, int)>>();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(compare(++i, 1));
}
BENCHMARK(BM_GenericCallback);

// The Lua side of one round trip without the await: a call that makes the next task.
void BM_DirectPcallNext(benchmark::State& state) {
  Bridge b;
  lua_State* L = b.domain->state();
  lua_getglobal(L, "NextOnce");
  int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) throw std::runtime_error(lua_tostring(L, -1));
    lua_pop(L, 1);
    b.next.SetResult(1);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, fn);
}
BENCHMARK(BM_DirectPcallNext);

void BM_AwaitRoundTrip(benchmark::State& state) {
  Bridge b;
  auto method = b.domain->Global("AwaitForever").Call<hs::Task<ScriptValue>>();
  auto& dispatcher = b.runtime->dispatcher();
  for (auto _ : state) {
    b.next.SetResult(1);      // the awaited task completes: the resumption is posted
    dispatcher.RunPending();  // the main thread resumes the method, which awaits again
  }
  if (method.IsCompleted()) state.SkipWithError("the async method ended");
}
BENCHMARK(BM_AwaitRoundTrip);

}  // namespace

BENCHMARK_MAIN();
