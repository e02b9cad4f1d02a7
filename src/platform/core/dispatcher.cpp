/*
 * Holds callbacks queued under one mutex and runs them on whichever thread calls the run methods,
 * with the lock released so that a callback can queue more work. A pass runs posted work first,
 * then due timers by time. Tracked work instead takes a ticket before it starts, and its
 * continuation waits in ticket order, whichever work ends first.
 */
#include "platform/core/dispatcher.h"

#include <optional>
#include <vector>

namespace hs {

Dispatcher::Dispatcher(std::function<TimePoint()> now, bool realTimers)
    : now_(std::move(now)), realTimers_(realTimers) {}

void Dispatcher::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

uint64_t Dispatcher::After(Clock::duration delay, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  uint64_t id = nextId_++;
  timers_.emplace(now_() + delay, std::make_pair(id, std::move(fn)));
  return id;
}

// Timers are keyed by time, so the id is searched for linearly. An id not found is ignored,
// including that of a timer RunPending has already taken into its pass.
void Dispatcher::Cancel(uint64_t id) {
  std::lock_guard lock(mutex_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      return;
    }
  }
}

size_t Dispatcher::RunPending() {
  size_t ran = 0;
  // Work posted while running waits for the next pass, so a task that reposts itself cannot starve
  // the frame.
  std::deque<std::function<void()>> batch;
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mutex_);
    batch.swap(posted_);
    auto now = now_();
    while (!timers_.empty() && timers_.begin()->first <= now) {
      due.push_back(std::move(timers_.begin()->second.second));
      timers_.erase(timers_.begin());
    }
  }
  for (auto& fn : batch) {
    fn();
    ++ran;
  }
  for (auto& fn : due) {
    fn();
    ++ran;
  }
  return ran;
}

size_t Dispatcher::WaitAndRun(TimePoint deadline) {
  {
    std::unique_lock lock(mutex_);
    auto wakeAt = deadline;
    // A manual timer clock does not move while we wait, so only posted work can end the wait.
    if (realTimers_ && !timers_.empty() && timers_.begin()->first < wakeAt)
      wakeAt = timers_.begin()->first;
    // Only posted work satisfies the predicate; a timer ends the wait through wakeAt. With the
    // deadline 16 ms away and a timer due in 5, this sleeps at most 5.
    if (posted_.empty() && wakeAt > Clock::now())
      cv_.wait_until(lock, wakeAt, [&] { return !posted_.empty(); });
  }
  return RunPending();
}

bool Dispatcher::HasPending() const {
  std::lock_guard lock(mutex_);
  return !posted_.empty();
}

std::optional<Dispatcher::TimePoint> Dispatcher::NextTimer() const {
  std::lock_guard lock(mutex_);
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first;
}

void Dispatcher::Clear() {
  // Declared outside the lock's scope, so the callbacks are destroyed after it is released: a
  // destructor that called back in would deadlock on the mutex.
  std::deque<std::function<void()>> posted;
  std::multimap<TimePoint, std::pair<uint64_t, std::function<void()>>> timers;
  std::map<uint64_t, Tracked> tracked;
  {
    std::lock_guard lock(mutex_);
    posted.swap(posted_);
    timers.swap(timers_);
    tracked.swap(tracked_);
  }
}

uint64_t Dispatcher::Track() {
  // Real tickets start at 1, so Finish takes 0 as untracked and posts.
  if (!lockstep_) return 0;
  std::lock_guard lock(mutex_);
  const uint64_t ticket = nextTicket_++;
  tracked_.emplace(ticket, Tracked{});
  return ticket;
}

void Dispatcher::Finish(uint64_t ticket, std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    auto it = ticket ? tracked_.find(ticket) : tracked_.end();
    if (it != tracked_.end()) {
      it->second.finished = true;
      it->second.fn = std::move(fn);
    } else {
      // Untracked, no longer waited for, or dropped at teardown: an ordinary continuation.
      if (fn) posted_.push_back(std::move(fn));
    }
  }
  cv_.notify_all();
}

Dispatcher::Settled Dispatcher::RunTracked(TimePoint deadline) {
  Settled settled;
  std::vector<std::function<void()>> ready;
  {
    std::unique_lock lock(mutex_);
    auto quiet = [this] {
      for (const auto& [ticket, t] : tracked_)
        if (!t.finished) return false;
      return true;
    };
    // What has not ended by the deadline is no longer waited for.
    cv_.wait_until(lock, deadline, quiet);
    for (auto& [ticket, t] : tracked_) {
      if (t.finished)
        ready.push_back(std::move(t.fn));
      else
        ++settled.abandoned;
    }
    // Forgetting the tickets sends late work down Finish's posting path. If 2 of tickets 1 to 3 is
    // still running, 1 and 3 run now and 2 is posted when it ends.
    tracked_.clear();
  }
  for (auto& fn : ready) {
    // Empty continuations count too, so 0 means that nothing ended, which stops SettleTracked's
    // rounds.
    ++settled.ran;
    if (fn) fn();
  }
  return settled;
}

}  // namespace hs
