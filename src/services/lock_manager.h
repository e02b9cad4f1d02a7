// Named time locks (cool-downs): a name stays locked until a moment on the scaled or unscaled game
// clock and releases itself when it is next queried after that. No per-frame work. Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace hs {

struct LockInfo {
  std::string lockName;
  float endtime = 0;           // seconds on the lock's clock at which it ends
  bool isUnScaletime = false;  // the clock is the unscaled time since start, else the scaled one
};

class LockManager {
 public:
  // True when the name was free and is now locked for `duration` seconds.
  static bool TryLock(std::string_view lockName, float duration, bool isUnScaletime);
  // Remaining seconds rounded up to `validNum` decimal places; 0 when not locked. A query after
  // the end releases the lock.
  static float IsLock(std::string_view lockName, int32_t validNum);
  // Locks (or restarts the lock of) the name until now + duration on the chosen clock.
  static void Lock(std::string_view lockName, float duration, bool isUnScaletime);
  // Moves the end of an existing lock (a negative value shortens it); other names are ignored.
  static void AddTime(std::string_view lockName, float duration);
  static void UnLock(std::string_view lockName);

  // The record of a name, or none (for inspection); and the released records kept for reuse.
  static std::shared_ptr<const LockInfo> Find(std::string_view lockName);
  static size_t cachedCount();

 private:
  static std::shared_ptr<LockInfo> GetLock();
  static void PutLock(std::shared_ptr<LockInfo> info);
  static void ClearLock(LockInfo& info);
};

}  // namespace hs
