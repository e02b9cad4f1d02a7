// A plain object with one shared instance, created on first access under a lock; usable from any
// thread. The instance is process-wide, as a plain object does not belong to a scene.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace hs {

template <class T>
class TSingleton {
 public:
  static T& Instance() {
    T* p = instance.load(std::memory_order_acquire);
    if (p) return *p;
    std::lock_guard lock(syncObj);
    p = instance.load(std::memory_order_relaxed);
    if (!p) {
      // A throwing constructor leaves instance unset, so the next access tries again.
      holder() = std::make_unique<T>();
      p = holder().get();
      instance.store(p, std::memory_order_release);
    }
    return *p;
  }

 private:
  static std::unique_ptr<T>& holder() {
    static std::unique_ptr<T> h;
    return h;
  }
  static inline std::atomic<T*> instance{nullptr};
  static inline std::mutex syncObj;
};

}  // namespace hs
