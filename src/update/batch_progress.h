// The figures a terminal shows of a download batch or a package extraction while it runs: one
// status line of the log (see Log::Status), made only when the log shows status lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "update/download_status.h"

namespace hs {

class BatchProgress {
 public:
  // `what` starts the line ("download", "extract packages/a.zip").
  explicit BatchProgress(std::string what);

  // Files and bytes of a batch, its speed so far and the time left at that speed.
  void Show(const DownloadStatus& status, bool final);
  // Members of an extraction.
  void Show(int64_t done, int64_t total, bool final);

  // "3 s", "2 min 05 s", "1 h 02 min".
  static std::string Duration(double seconds);

 private:
  using Clock = std::chrono::steady_clock;
  bool Due(bool final);
  double Seconds() const;
  void Put(const std::string& text, bool final);

  std::string what_, key_;
  bool shown_;  // the log shows status lines
  Clock::time_point start_, last_{};
};

}  // namespace hs
