// A stopwatch over a monotonic clock: accumulates the time between each Start and Stop until
// Reset.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace hs {

class Stopwatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Source = std::function<Clock::time_point()>;

  Stopwatch() = default;
  // A stopwatch that reads `source` instead of the steady clock (tests drive it by hand).
  explicit Stopwatch(Source source) : source_(std::move(source)) {}

  static Stopwatch StartNew() {
    Stopwatch s;
    s.Start();
    return s;
  }

  void Start();
  void Stop();
  void Reset();
  void Restart();
  bool IsRunning() const { return running_; }
  Clock::duration Elapsed() const;
  // Whole milliseconds, rounded down.
  int64_t ElapsedMilliseconds() const;

 private:
  Clock::time_point Now() const { return source_ ? source_() : Clock::now(); }

  Source source_;
  Clock::duration elapsed_{};
  Clock::time_point startedAt_{};
  bool running_ = false;
};

}  // namespace hs
