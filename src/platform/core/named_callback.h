// Host callback types that have a name of their own rather than the generic std::function form
// (a timer's callback, a tween's setter, a UI event handler). Each is a distinct type, so two
// callbacks of the same parameters stay apart: the script domain's convertors make them from
// script functions.
#pragma once

#include <functional>
#include <utility>

namespace hs {

template <class Signature>
class NamedCallback;

template <class R, class... A>
class NamedCallback<R(A...)> {
 public:
  using Function = std::function<R(A...)>;

  NamedCallback() = default;
  explicit NamedCallback(Function fn) : fn_(std::move(fn)) {}

  // Calling an empty callback throws std::bad_function_call.
  R operator()(A... args) const { return fn_(std::forward<A>(args)...); }
  explicit operator bool() const noexcept { return static_cast<bool>(fn_); }

 private:
  Function fn_;
};

// A comparison: negative orders `a` first, zero means equal, positive orders `b` first.
template <class T>
struct Comparison : NamedCallback<int(T, T)> {
  using NamedCallback<int(T, T)>::NamedCallback;
};

}  // namespace hs
