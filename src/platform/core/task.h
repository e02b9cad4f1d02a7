// Asynchronous operations as C++20 coroutines. A Task starts at once on the caller's thread,
// resumes on the main thread after every wait, and completes with a value or with the error that
// ended it. The result lives in a shared state, so the coroutine frame frees itself when it
// completes and a Task that nobody keeps (fire and forget) still runs to its end.
//
// A task may be awaited by any number of coroutines; every one of them resumes, in the order they
// began to wait, on a flat stack. Each waiter gets a copy of the value, except that a waiter
// holding the last reference to the task (`co_await MakeTask()`, `co_await std::move(t)` with no
// other copy) takes the value by move, since nobody can read it afterwards. A value that cannot be
// copied moves to the first waiter; later readers get an error.
#pragma once

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace hs {

namespace detail {
void ReportUnobservedError(const std::exception_ptr& e);
void RegisterFrame(void* address);
void UnregisterFrame(void* address);

// The coroutines of this thread that are ready to resume because a task they await completed, in
// the order they became ready. The outermost completion on the thread runs them one after another;
// a completion inside that pass only adds to the queue. So a chain of any length, with any number
// of waiters per task, resumes on a flat stack, without relying on the compiler to make symmetric
// transfer a tail call (GCC does not under the sanitizers or without optimization).
class ReadyWaiters {
 public:
  void Add(std::coroutine_handle<> h) { queue_.push_back(h); }
  // Runs the queue unless an outer pass on this thread already does.
  void Run() {
    if (running_) return;
    running_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{running_};
    while (!queue_.empty()) {
      auto h = queue_.front();
      queue_.pop_front();
      h.resume();
    }
  }

 private:
  std::deque<std::coroutine_handle<>> queue_;
  bool running_ = false;
};
inline thread_local ReadyWaiters readyWaiters;
}  // namespace detail

// The part of a task's state that does not depend on its value type.
class TaskStateBase {
 public:
  TaskStateBase() = default;
  TaskStateBase(const TaskStateBase&) = delete;
  TaskStateBase& operator=(const TaskStateBase&) = delete;
  virtual ~TaskStateBase() {
    if (error_ && !observed_) detail::ReportUnobservedError(error_);
  }

  bool IsCompleted() const { return done_; }
  bool IsFaulted() const { return done_ && error_ != nullptr; }
  // The error that ended the task (marks it observed), or null.
  std::exception_ptr Error() {
    observed_ = true;
    return error_;
  }
  void MarkObserved() { observed_ = true; }
  void RethrowIfFaulted() {
    observed_ = true;
    if (error_) std::rethrow_exception(error_);
  }

  // Runs fn on completion (at once when already completed). Runs on the completing thread, which is
  // the main thread for every task of this system.
  void OnCompleted(std::function<void()> fn) {
    if (done_)
      fn();
    else
      callbacks_.push_back(std::move(fn));
  }

  // Adds a coroutine to resume on completion, after those that began to wait before it.
  void AddWaiter(std::coroutine_handle<> h) {
    if (!firstWaiter_)
      firstWaiter_ = h;
    else
      moreWaiters_.push_back(h);
  }

  void StoreError(std::exception_ptr e) { error_ = std::move(e); }
  void Fail(std::exception_ptr e) {
    error_ = std::move(e);
    Finish();
  }

  // Marks the task done, runs the callbacks and queues the waiters to resume; the caller then has
  // the queue run.
  void Complete() {
    done_ = true;
    auto callbacks = std::move(callbacks_);
    for (auto& fn : callbacks) fn();
    if (firstWaiter_) detail::readyWaiters.Add(std::exchange(firstWaiter_, nullptr));
    for (auto h : std::exchange(moreWaiters_, {})) detail::readyWaiters.Add(h);
  }

 protected:
  void Finish() {
    Complete();
    detail::readyWaiters.Run();
  }

 private:
  bool done_ = false;
  bool observed_ = false;
  std::exception_ptr error_;
  std::coroutine_handle<> firstWaiter_;  // apart from the rest: one waiter needs no allocation
  std::vector<std::coroutine_handle<>> moreWaiters_;
  std::vector<std::function<void()>> callbacks_;
};

template <class T>
class TaskState : public TaskStateBase {
 public:
  void SetValue(T v) {
    value_.emplace(std::move(v));
    Finish();
  }
  void StoreValue(T v) { value_.emplace(std::move(v)); }
  T& Value() {
    RethrowIfFaulted();
    if (!value_) throw std::logic_error("task has not completed");
    if (taken_) throw std::logic_error("the value of this task was taken by an earlier waiter");
    return *value_;
  }
  // Moves the value out; a value that cannot be copied goes to one waiter only.
  T Take() {
    T v = std::move(Value());
    if constexpr (!std::is_copy_constructible_v<T>) taken_ = true;
    return v;
  }

 private:
  std::optional<T> value_;
  bool taken_ = false;
};

template <>
class TaskState<void> : public TaskStateBase {
 public:
  void SetValue() { Finish(); }
  void Value() {
    RethrowIfFaulted();
    if (!IsCompleted()) throw std::logic_error("task has not completed");
  }
};

template <class T = void>
class [[nodiscard]] Task;

namespace detail {

template <class T>
struct PromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();
  void* frame = nullptr;  // registered so that a runtime can free frames nobody will resume

  PromiseBase() = default;
  PromiseBase(const PromiseBase&) = delete;
  ~PromiseBase() {
    if (frame) UnregisterFrame(frame);
  }
  void Track(void* address) {
    frame = address;
    RegisterFrame(address);
  }

  std::suspend_never initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) noexcept {
      {
        auto shared = h.promise().state;  // keep it past the frame
        h.destroy();
        shared->Complete();
      }  // let go before any waiter runs: the last one may then take the value by move
      detail::readyWaiters.Run();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { state->StoreError(std::current_exception()); }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  struct promise_type;
  using value_type = T;

  Task() = default;
  explicit Task(std::shared_ptr<TaskState<T>> state) : state_(std::move(state)) {}

  bool IsCompleted() const { return state_ && state_->IsCompleted(); }
  bool valid() const { return state_ != nullptr; }
  const std::shared_ptr<TaskState<T>>& state() const { return state_; }

  // Lets the task run on with nobody awaiting it; an error that ends it goes to the log.
  void Forget() && { state_.reset(); }

  // The value of a completed task, or its error rethrown.
  decltype(auto) Result() const { return state_->Value(); }

  template <class U = T>
  requires(!std::is_void_v<U>) static Task FromResult(U v) {
    auto s = std::make_shared<TaskState<T>>();
    s->SetValue(std::move(v));
    return Task(std::move(s));
  }
  static Task FromException(std::exception_ptr e) {
    auto s = std::make_shared<TaskState<T>>();
    s->Fail(std::move(e));
    return Task(std::move(s));
  }

  struct Awaiter {
    std::shared_ptr<TaskState<T>> state;
    bool await_ready() const noexcept { return state->IsCompleted(); }
    void await_suspend(std::coroutine_handle<> h) { state->AddWaiter(h); }
    T await_resume() {
      if constexpr (std::is_void_v<T>) {
        state->Value();
      } else {
        if constexpr (std::is_copy_constructible_v<T>) {
          if (state.use_count() > 1) return state->Value();  // others may still read it
        }
        return state->Take();
      }
    }
  };
  Awaiter operator co_await() const& { return Awaiter{state_}; }
  Awaiter operator co_await() && { return Awaiter{std::move(state_)}; }

 private:
  std::shared_ptr<TaskState<T>> state_;
};

template <class T>
struct Task<T>::promise_type : detail::PromiseBase<T> {
  Task get_return_object() {
    this->Track(std::coroutine_handle<promise_type>::from_promise(*this).address());
    return Task(this->state);
  }
  template <class U>
  void return_value(U&& v) {
    this->state->StoreValue(T(std::forward<U>(v)));
  }
};

template <>
struct Task<void>::promise_type : detail::PromiseBase<void> {
  Task get_return_object() {
    Track(std::coroutine_handle<promise_type>::from_promise(*this).address());
    return Task(state);
  }
  void return_void() {}
};

// Completes a task from host code that is not a coroutine (a web transfer, a script async method).
template <class T = void>
class TaskCompletionSource {
 public:
  TaskCompletionSource() : state_(std::make_shared<TaskState<T>>()) {}
  Task<T> GetTask() const { return Task<T>(state_); }
  template <class... A>
  void SetResult(A&&... v) {
    if (!state_->IsCompleted()) state_->SetValue(std::forward<A>(v)...);
  }
  void SetException(std::exception_ptr e) {
    if (!state_->IsCompleted()) state_->Fail(std::move(e));
  }
  bool IsCompleted() const { return state_->IsCompleted(); }

 private:
  std::shared_ptr<TaskState<T>> state_;
};

inline Task<void> CompletedTask() {
  auto s = std::make_shared<TaskState<void>>();
  s->SetValue();
  return Task<void>(std::move(s));
}

}  // namespace hs
