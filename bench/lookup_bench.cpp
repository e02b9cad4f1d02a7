// Loader lookups by name, whose queries are lower-cased by full Unicode case mapping, against a
// plain A-Z lower-casing of the same names as the reference.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "assets/loader.h"
#include "platform/content/resources.h"
#include "platform/content/text_asset.h"
#include "platform/core/runtime.h"
#include "platform/data/text_case.h"

namespace {

// Gives 1000 distinct names that differ only in their number, such as "UI/Panel_Icon_0" to
// "UI/Panel_Icon_999". Both variants mix upper and lower case, so lower-casing has work to do in
// each; the second also holds letters that take more than one byte in UTF-8.
std::vector<std::string> Names(bool ascii) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i)
    names.push_back((ascii ? "UI/Panel_Icon_" : "UI/ÄPFEL_Ωμέγα_") + std::to_string(i));
  return names;
}

void BM_LowerCase(benchmark::State& state) {
  const auto names = Names(state.range(0) != 0);
  size_t bytes = 0;
  for (auto _ : state)
    for (const auto& n : names) {
      // A new string is made for each name, as in BM_LowerAsciiOnly, so both loops pay for one
      // result string per name.
      std::string lower = hs::text::LowerCase(n);
      bytes += lower.size();
      benchmark::DoNotOptimize(lower);
    }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_LowerCase)->ArgName("ascii")->Arg(1)->Arg(0);

void BM_LowerAsciiOnly(benchmark::State& state) {
  const auto names = Names(state.range(0) != 0);
  size_t bytes = 0;
  for (auto _ : state)
    for (const auto& n : names) {
      // The copy keeps the source names in mixed case for the next iteration. Bytes of multi-byte
      // UTF-8 letters fall outside A-Z and pass through unchanged: "ÄPFEL" becomes "Äpfel" here.
      std::string lower = n;
      for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      bytes += lower.size();
      benchmark::DoNotOptimize(lower);
    }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_LowerAsciiOnly)->ArgName("ascii")->Arg(1)->Arg(0);

void BM_HasResource(benchmark::State& state) {
  const auto names = Names(state.range(0) != 0);
  hs::RuntimeOptions o;
  o.captureLog = true;
  hs::Runtime rt(std::move(o));
  std::string list = "[";
  // Entries are stored lower-cased with folder and extension, for example
  // "assets/resources/ui/panel_icon_0.txt", while the timed queries use the mixed-case names
  // without either. The size test puts a comma before every entry but the first.
  for (const auto& n : names)
    list +=
        (list.size() > 1 ? ",\"" : "\"") + hs::text::LowerCase("assets/resources/" + n) + ".txt\"";
  list += "]";
  rt.resources().Add("AssetsConfig", hs::TextAsset::FromText("AssetsConfig", list));
  hs::Loader::Init();
  int64_t found = 0;
  for (auto _ : state)
    for (const auto& n : names) found += hs::Loader::HasResourceByUrl(n);
  // Each query must add 1, so ten iterations need 10,000 hits; a miss would mean that a different
  // path was timed.
  if (found != static_cast<int64_t>(state.iterations() * names.size()))
    state.SkipWithError("a name was not found");
  state.SetItemsProcessed(found);
}
BENCHMARK(BM_HasResource)->ArgName("ascii")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
