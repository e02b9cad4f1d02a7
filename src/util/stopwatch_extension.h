// Timing of a call: runs it between Start and Stop of a stopwatch and logs the stopwatch's
// whole milliseconds as "total: N ms". The stopwatch is not reset first, so a reused one reports
// its accumulated time.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "platform/core/log.h"
#include "util/stopwatch.h"

namespace hs {

class StopwatchExtension {
 public:
  template <class... A>
  static void GetMethodUseTime(Stopwatch& stopwatch, const std::function<void(A...)>& action,
                               A... args) {
    stopwatch.Start();
    try {
      action(std::forward<A>(args)...);
    } catch (...) {
      // The error reaches the caller without a line; the stopwatch does not keep running.
      stopwatch.Stop();
      throw;
    }
    stopwatch.Stop();
    Log::LogInfo("total: " + std::to_string(stopwatch.ElapsedMilliseconds()) + " ms");
  }
};

}  // namespace hs
