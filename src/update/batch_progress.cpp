/*
 * Builds the text of a progress line from counts and elapsed time and hands it to the log under a
 * key of its own. Both Show forms ask Due first, which limits how often the line is redrawn but
 * lets the final one through. Speed and time left are averages since construction, so the object
 * should be created when the work starts.
 */
#include "update/batch_progress.h"

#include <cstdio>

#include "platform/core/log.h"
#include "platform/core/runtime.h"
#include "util/utility.h"

namespace hs {

namespace {

// A terminal line is not worth redrawing more often than this.
constexpr std::chrono::milliseconds kRedraw{100};

std::string Size(int64_t bytes) {
  return Utility::GetFormatSize(bytes < 0 ? 0 : bytes, " ");
}

}  // namespace

BatchProgress::BatchProgress(std::string what)
    : what_(std::move(what)), shown_(Runtime::Current().log().showsStatus()), start_(Clock::now()) {
  // Two batches at once get a line each.
  char id[32];
  std::snprintf(id, sizeof id, "#%p", static_cast<const void*>(this));
  key_ = what_ + id;
}

std::string BatchProgress::Duration(double seconds) {
  // Rounds before the unit is chosen, so 59.6 becomes "1 min 00 s" and not "60 s". From an hour up
  // the seconds are dropped: 7325 gives "2 h 02 min".
  auto s = static_cast<long long>(seconds + 0.5);
  char text[48];
  if (s < 60)
    std::snprintf(text, sizeof text, "%lld s", s);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%lld min %02lld s", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld h %02lld min", s / 3600, s / 60 % 60);
  return text;
}

// A true result also records the time of this redraw, so call it only when a line will follow.
bool BatchProgress::Due(bool final) {
  if (!shown_) return false;
  Clock::time_point now = Clock::now();
  if (!final && now - last_ < kRedraw) return false;
  last_ = now;
  return true;
}

double BatchProgress::Seconds() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

void BatchProgress::Put(const std::string& text, bool final) {
  Runtime::Current().log().Status(key_, what_ + ": " + text, final);
}

void BatchProgress::Show(const DownloadStatus& status, bool final) {
  // The empty batch is tested first, so it draws nothing, not even a final line, and leaves the
  // redraw time alone.
  if (status.TotalFiles == 0 || !Due(final)) return;
  const int64_t done = status.DownloadedBytes(), total = status.TotalBytes;
  const double seconds = Seconds();
  const double speed = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string text = std::to_string(status.DownloadedFiles) + "/" +
                     std::to_string(status.TotalFiles) + " files, " + Size(done) + " of " +
                     Size(total);
  if (final) {
    text += " in " + Duration(seconds) + (status.IsNetworkError ? ", failed" : "");
  } else {
    text += ", " + Size(static_cast<int64_t>(speed)) + "/s";
    // With 30 MB of 90 MB done in 10 s, the speed is 3 MB/s and 20 s are left. The test on speed
    // also avoids a division by zero.
    if (speed > 0 && total > done)
      text += ", " + Duration(static_cast<double>(total - done) / speed) + " left";
  }
  Put(text, final);
}

void BatchProgress::Show(int64_t done, int64_t total, bool final) {
  if (!Due(final)) return;
  const double seconds = Seconds();
  std::string text = std::to_string(done) + "/" + std::to_string(total) + " files";
  if (final) {
    text += " in " + Duration(seconds) + (done < total ? ", stopped" : "");
  } else if (done > 0 && total > done) {
    // Time per finished member times the members left: 50 of 200 in 10 s gives 0.2 * 150 = 30 s.
    text += ", " +
            Duration(seconds / static_cast<double>(done) * static_cast<double>(total - done)) +
            " left";
  }
  Put(text, final);
}

}  // namespace hs
