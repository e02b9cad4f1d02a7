/*
 * A mutex-guarded queue between the sources that push pointer actions and the caller that drains
 * them frame by frame. Actions for later frames stay queued until a drain reaches them.
 */
#include "platform/input/pointer_source.h"

#include <algorithm>

namespace hs {

const char* PointerActionName(PointerActionKind kind) {
  switch (kind) {
    case PointerActionKind::Down:
      return "down";
    case PointerActionKind::Move:
      return "move";
    case PointerActionKind::Up:
      return "up";
  }
  return "";
}

bool PointerSource::Push(const PointerAction& action) {
  if (!IsValidPointerId(action.pointerId)) return false;
  std::lock_guard lock(mutex_);
  if (queue_.size() >= kMaxQueuedPointerActions) return false;
  queue_.push_back(action);
  return true;
}

std::vector<PointerAction> PointerSource::Drain(int64_t frame) {
  std::lock_guard lock(mutex_);
  std::vector<PointerAction> due;
  if (queue_.empty()) return due;
  // The partition must be stable, or a down and up of one frame could swap. With queued frames 5,
  // 9, 5 and `frame` 5, both 5s leave in order.
  auto later = std::stable_partition(queue_.begin(), queue_.end(),
                                     [frame](const PointerAction& a) { return a.frame <= frame; });
  due.assign(queue_.begin(), later);
  queue_.erase(queue_.begin(), later);
  return due;
}

size_t PointerSource::size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace hs
