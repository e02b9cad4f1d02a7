// Two ways of doing the same work timed in alternation in one process, so that a shared machine's
// changing speed (and disk) falls on both alike: reports the median time of each and the median of
// their ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

class Paired {
 public:
  // Runs `ours` and then `theirs` `runs` times each, and records the mean of each block.
  template <class A, class B>
  void Time(int runs, A&& ours, B&& theirs) {
    const double a = Block(runs, ours);
    const double b = Block(runs, theirs);
    ours_.push_back(a);
    theirs_.push_back(b);
    ratio_.push_back(a / b);
  }
  // Counters "<ours>_<unit>", "<theirs>_<unit>" and "ratio".
  void Report(benchmark::State& state, const std::string& ours, const std::string& theirs,
              const std::string& unit) const {
    state.counters[ours + "_" + unit] = Median(ours_);
    state.counters[theirs + "_" + unit] = Median(theirs_);
    state.counters["ratio"] = Median(ratio_);
  }
  // Times in the unit of `Report`: microseconds, or milliseconds with `millis`.
  explicit Paired(bool millis = false) : scale_(millis ? 1e-3 : 1) {}

 private:
  template <class F>
  double Block(int runs, F& run) const {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) run();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
               .count() *
           scale_ / runs;
  }
  static double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  }

  double scale_;
  std::vector<double> ours_, theirs_, ratio_;
};

}  // namespace bench
