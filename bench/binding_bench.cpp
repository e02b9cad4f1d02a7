// The cost of a Lua-to-host call through the binding layer against a bare lua_CFunction doing the
// same work. Each iteration runs a Lua loop of kCalls calls; items/s is calls per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/core/object.h"
#include "platform/script/bind.h"

namespace {

using hs::script::ScriptDomain;

// Registers the same small functions twice in one Lua state, as plain C functions in the table Raw
// and through the binding layer in Bench, then runs one Lua loop over either table. RunLoop builds
// a fresh domain, looks up loop and table once, and times only the loop calls. Subtracting the
// empty loop's time leaves roughly the cost of the calls themselves.
constexpr int kCalls = 1000;

int RawAdd(lua_State* L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2));
  return 1;
}

int RawLength(lua_State* L) {
  size_t n = 0;
  luaL_checklstring(L, 1, &n);
  lua_pushinteger(L, static_cast<lua_Integer>(n));
  return 1;
}

struct BenchTag {};

// The value carries over between calls, so MethodLoop returns a running total: 1000 after the
// first pass, 2000 after the second.
class Counter : public hs::Object {
 public:
  int64_t Add(int64_t n) { return value += n; }
  int64_t value = 0;
};

std::unique_ptr<ScriptDomain> MakeDomain() {
  hs::script::ScriptDomainOptions o;
  o.checkStackBalance = false;  // as in release builds
  auto d = std::make_unique<ScriptDomain>(o);
  d->Class<BenchTag>("Bench")
      .StaticFunction("Add", [](int64_t a, int64_t b) { return a + b; })
      .StaticFunction("Length", [](std::string_view s) { return static_cast<int64_t>(s.size()); });
  d->Class<Counter>("Counter").Method("Add", &Counter::Add);
  lua_State* L = d->state();
  // Each lua_setfield pops the function and leaves the table on top; lua_setglobal then pops the
  // table, so the stack ends as it began.
  lua_createtable(L, 0, 2);
  lua_pushcfunction(L, &RawAdd);
  lua_setfield(L, -2, "Add");
  lua_pushcfunction(L, &RawLength);
  lua_setfield(L, -2, "Length");
  lua_setglobal(L, "Raw");
  // The table comes in as T, so both variants run the same Lua code, field lookup included. With n
  // = 1000, AddLoop returns 500500 and LengthLoop 8 * 1000 = 8000.
  d->LoadAssembly(R"(
    function AddLoop(T, n)
      local s = 0
      for i = 1, n do s = T.Add(s, i) end
      return s
    end
    function LengthLoop(T, n)
      local s = 0
      for i = 1, n do s = s + T.Length('hotshell') end
      return s
    end
    function MethodLoop(obj, n)
      local s = 0
      for i = 1, n do s = obj:Add(1) end
      return s
    end
    function EmptyLoop(T, n)
      local s = 0
      for i = 1, n do s = s + i end
      return s
    end
  )",
                  "bench");
  return d;
}

void RunLoop(benchmark::State& state, const char* loop, const char* table) {
  auto d = MakeDomain();
  auto fn = d->Global(loop);
  auto t = d->Global(table);
  for (auto _ : state) benchmark::DoNotOptimize(fn.Call<int64_t>(t, kCalls));
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// EmptyLoop ignores T; Raw is passed only because RunLoop needs a table.
void BM_LoopOverhead(benchmark::State& state) {
  RunLoop(state, "EmptyLoop", "Raw");
}
void BM_AddBareCFunction(benchmark::State& state) {
  RunLoop(state, "AddLoop", "Raw");
}
void BM_AddBinding(benchmark::State& state) {
  RunLoop(state, "AddLoop", "Bench");
}
void BM_StringArgBareCFunction(benchmark::State& state) {
  RunLoop(state, "LengthLoop", "Raw");
}
void BM_StringArgBinding(benchmark::State& state) {
  RunLoop(state, "LengthLoop", "Bench");
}

void BM_MethodOnEngineObject(benchmark::State& state) {
  auto d = MakeDomain();
  auto counter = std::make_shared<Counter>();
  // The function returns a raw pointer, while the captured shared_ptr shares ownership of the
  // object. The script stores the result in a global, so GetCounter runs once, outside the timed
  // loop.
  d->Function("GetCounter", [counter] { return counter.get(); });
  d->LoadAssembly("counter = GetCounter()", "bench");
  auto fn = d->Global("MethodLoop");
  auto obj = d->Global("counter");
  for (auto _ : state) benchmark::DoNotOptimize(fn.Call<int64_t>(obj, kCalls));
  state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(BM_LoopOverhead);
BENCHMARK(BM_AddBareCFunction);
BENCHMARK(BM_AddBinding);
BENCHMARK(BM_StringArgBareCFunction);
BENCHMARK(BM_StringArgBinding);
BENCHMARK(BM_MethodOnEngineObject);

}  // namespace

BENCHMARK_MAIN();
