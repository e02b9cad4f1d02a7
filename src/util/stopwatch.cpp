/*
 * Keeps finished time in elapsed_ and the start of the current stretch in startedAt_, so a running
 * stopwatch can be read without stopping it.
 */
#include "util/stopwatch.h"

namespace hs {

void Stopwatch::Start() {
  // Ignored while running, since moving startedAt_ would lose the time since the first Start.
  if (running_) return;
  startedAt_ = Now();
  running_ = true;
}

void Stopwatch::Stop() {
  if (!running_) return;
  elapsed_ += Now() - startedAt_;
  running_ = false;
}

void Stopwatch::Reset() {
  elapsed_ = {};
  running_ = false;
}

void Stopwatch::Restart() {
  elapsed_ = {};
  startedAt_ = Now();
  running_ = true;
}

Stopwatch::Clock::duration Stopwatch::Elapsed() const {
  return running_ ? elapsed_ + (Now() - startedAt_) : elapsed_;
}

int64_t Stopwatch::ElapsedMilliseconds() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Elapsed()).count();
}

}  // namespace hs
