// Pointer actions as sources deliver them (the window's mouse and touch, a replay file): the
// event system drains the queue once per frame, early in the frame.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace hs {

enum class PointerActionKind { Down, Move, Up };

// "down", "move", "up"; none for another word.
const char* PointerActionName(PointerActionKind kind);

struct PointerAction {
  int64_t frame = 0;  // the frame (Time.frameCount) it belongs to
  PointerActionKind kind = PointerActionKind::Move;
  Vector2 position;  // pixels from the bottom-left of the screen
  int pointerId = -1;
  friend bool operator==(const PointerAction&, const PointerAction&) = default;
};

// Pointer ids: the mouse's buttons and up to 10 touches.
inline constexpr int kMousePointerLeft = -1;
inline constexpr int kMousePointerRight = -2;
inline constexpr int kMousePointerMiddle = -3;
inline constexpr int kMaxTouchPointers = 10;
inline bool IsValidPointerId(int id) {
  return id >= kMousePointerMiddle && id < kMaxTouchPointers;
}
// The most actions the queue holds; a source that pushes more loses the newest.
inline constexpr size_t kMaxQueuedPointerActions = 4096;

// The window may push from its event thread, so the queue takes a lock.
class PointerSource {
 public:
  // False (and nothing queued) when the queue is full or the pointer id is out of range.
  bool Push(const PointerAction& action);
  // The actions of frames up to `frame`, in the order they were pushed.
  std::vector<PointerAction> Drain(int64_t frame);
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<PointerAction> queue_;
};

}  // namespace hs
