// Vector3 arithmetic from Lua on the engine's value type against the same arithmetic on Lua tables
// ({x=, y=, z=}), the form scripts used before. Each iteration runs a Lua loop of kOps
// operations; items/s is operations per second.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/script/bind.h"
#include "platform/value_types_bindings.h"

namespace {

// Passed to the Lua loop as n and multiplied into the item count, so both must keep using this one
// constant. A thousand operations per call spread the cost of entering Lua from C++ thinly over
// them.
constexpr int kOps = 1000;

std::unique_ptr<hs::script::ScriptDomain> MakeDomain() {
  hs::script::ScriptDomainOptions o;
  o.checkStackBalance = false;  // as in release builds
  auto d = std::make_unique<hs::script::ScriptDomain>(o);
  // Must come before LoadAssembly: the chunk copies the global Vector3 into its local V as it
  // loads, and a nil there would fail at the first V.new.
  hs::RegisterValueTypeBindings(*d);
  // The scale and new loops leave c nil until their first pass, so n must be at least 1 or c.x
  // raises an error. With n = 1000 the field loops return 6 * 1000 = 6000.
  d->LoadAssembly(R"(
    local V = Vector3
    function VectorAdd(n)
      local a, b, c = V.new(1, 2, 3), V.new(4, 5, 6)
      for i = 1, n do c = a + b end
      return c.x
    end
    function TableAdd(n)
      local a, b, c = {x = 1, y = 2, z = 3}, {x = 4, y = 5, z = 6}
      for i = 1, n do c = {x = a.x + b.x, y = a.y + b.y, z = a.z + b.z} end
      return c.x
    end
    function VectorScale(n)
      local a, c = V.new(1, 2, 3)
      for i = 1, n do c = a * 2 end
      return c.x
    end
    function TableScale(n)
      local a, c = {x = 1, y = 2, z = 3}
      for i = 1, n do c = {x = a.x * 2, y = a.y * 2, z = a.z * 2} end
      return c.x
    end
    function VectorFields(n)
      local a, s = V.new(1, 2, 3), 0
      for i = 1, n do s = s + a.x + a.y + a.z end
      return s
    end
    function TableFields(n)
      local a, s = {x = 1, y = 2, z = 3}, 0
      for i = 1, n do s = s + a.x + a.y + a.z end
      return s
    end
    function VectorNew(n)
      local c
      for i = 1, n do c = V.new(i, 2, 3) end
      return c.x
    end
    function TableNew(n)
      local c
      for i = 1, n do c = {x = i, y = 2, z = 3} end
      return c.x
    end
  )",
                  "bench");
  return d;
}

// The function is looked up by its global name once, outside the timed loop. Each run gets its own
// domain, so garbage from one loop is not collected during another's.
void RunLoop(benchmark::State& state, const char* loop) {
  auto d = MakeDomain();
  auto fn = d->Global(loop);
  for (auto _ : state) benchmark::DoNotOptimize(fn.Call<double>(kOps));
  state.SetItemsProcessed(state.iterations() * kOps);
}

void BM_AddVector3(benchmark::State& s) {
  RunLoop(s, "VectorAdd");
}
void BM_AddTable(benchmark::State& s) {
  RunLoop(s, "TableAdd");
}
void BM_ScaleVector3(benchmark::State& s) {
  RunLoop(s, "VectorScale");
}
void BM_ScaleTable(benchmark::State& s) {
  RunLoop(s, "TableScale");
}
// One item here is three field reads and three additions.
void BM_ReadFieldsVector3(benchmark::State& s) {
  RunLoop(s, "VectorFields");
}
void BM_ReadFieldsTable(benchmark::State& s) {
  RunLoop(s, "TableFields");
}
void BM_NewVector3(benchmark::State& s) {
  RunLoop(s, "VectorNew");
}
void BM_NewTable(benchmark::State& s) {
  RunLoop(s, "TableNew");
}

// Reported times are per iteration, so 50,000 ns means 50 ns per operation.
BENCHMARK(BM_AddVector3);
BENCHMARK(BM_AddTable);
BENCHMARK(BM_ScaleVector3);
BENCHMARK(BM_ScaleTable);
BENCHMARK(BM_ReadFieldsVector3);
BENCHMARK(BM_ReadFieldsTable);
BENCHMARK(BM_NewVector3);
BENCHMARK(BM_NewTable);

}  // namespace

BENCHMARK_MAIN();
