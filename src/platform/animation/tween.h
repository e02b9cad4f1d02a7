// Tweening: the callback types of the tweening library (getters and setters of the tweened value,
// completion callbacks) and of the UI system's tweener. Least types for now: the tweeners that call
// them come with a later subsystem; the script host's delegate table already makes them from
// script functions.
#pragma once

#include <memory>

#include "platform/core/named_callback.h"

namespace hs {

// Reads the current value of a tweened property.
template <class T>
struct TweenGetter : NamedCallback<T()> {
  using NamedCallback<T()>::NamedCallback;
};
// Writes the tweened value at each step.
template <class T>
struct TweenSetter : NamedCallback<void(T)> {
  using NamedCallback<void(T)>::NamedCallback;
};
// A tween's start, step or completion notice.
struct TweenCallback : NamedCallback<void()> {
  using NamedCallback::NamedCallback;
};

// A running tween of the UI system, shared by its callbacks.
class GTweener {
 public:
  float duration = 0;
  float delay = 0;
  bool completed = false;
};

// The UI tweener's notices: without an argument, and with the tweener.
struct UiTweenCallback : NamedCallback<void()> {
  using NamedCallback::NamedCallback;
};
struct UiTweenerCallback : NamedCallback<void(std::shared_ptr<GTweener>)> {
  using NamedCallback::NamedCallback;
};

}  // namespace hs
