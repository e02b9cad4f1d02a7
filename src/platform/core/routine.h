// Frame-stepped routines: enumerators that the routine runner of a component advances once per
// frame. C++ routines are coroutine generators (`Routine`); script iterators reach the same runner
// through an adaptor that implements IEnumerator.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>
#include <variant>

#include "platform/core/task.h"

namespace hs {

class IEnumerator;

struct WaitForEndOfFrame {};
struct WaitForSeconds {
  float seconds = 0;  // scaled game time
};

// What a routine yields: nothing (next frame), end of frame, scaled seconds, a nested routine
// (resumes when it ends) or a task (resumes when it completes).
using YieldInstruction = std::variant<std::monostate, WaitForEndOfFrame, WaitForSeconds,
                                      std::shared_ptr<IEnumerator>, std::shared_ptr<TaskStateBase>>;

class IEnumerator {
 public:
  virtual ~IEnumerator() = default;
  virtual bool MoveNext() = 0;
  virtual YieldInstruction Current() = 0;
  virtual void Reset() { throw std::logic_error("this routine cannot be reset"); }
  virtual void Dispose() {}
};

template <class T>
YieldInstruction Yield(const Task<T>& task) {
  return std::static_pointer_cast<TaskStateBase>(task.state());
}

// A C++ routine: `Routine R() { co_yield WaitForEndOfFrame{}; co_yield nullptr; }`.
class Routine final : public IEnumerator {
 public:
  struct promise_type {
    YieldInstruction current;
    std::exception_ptr error;

    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    std::suspend_always yield_value(YieldInstruction v) {
      current = std::move(v);
      return {};
    }
    std::suspend_always yield_value(std::nullptr_t) {
      current = std::monostate{};
      return {};
    }
    std::suspend_always yield_value(Routine&& nested);
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };

  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  ~Routine() override {
    if (h_) h_.destroy();
  }

  bool MoveNext() override {
    if (!h_ || h_.done()) return false;
    h_.resume();
    if (h_.promise().error) std::rethrow_exception(std::exchange(h_.promise().error, nullptr));
    return !h_.done();
  }
  YieldInstruction Current() override { return h_ ? h_.promise().current : YieldInstruction{}; }

  // Moves the routine to the heap for the runner.
  std::shared_ptr<IEnumerator> Share() && { return std::make_shared<Routine>(std::move(*this)); }

 private:
  explicit Routine(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

inline std::suspend_always Routine::promise_type::yield_value(Routine&& nested) {
  current = std::make_shared<Routine>(std::move(nested));
  return {};
}

}  // namespace hs
