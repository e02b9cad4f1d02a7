// Event targets: the operations of a component type that animation events may call, each by its
// name and with the one parameter of the event it takes. A component type declares its targets
// once per process (next to its declaration); an event calls every target of its function name
// on the live components of the animated object.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/animation/animation_clip.h"
#include "platform/core/scene.h"

namespace hs {

class AnimationEventTargets {
 public:
  using Invoke = std::function<void(Component&, const AnimationEvent&)>;

  // Registers `method` of T under `functionName`. The method's parameter chooses what it gets:
  // nothing, the text, integer, float or object parameter, or the whole event.
  template <class T, class P>
  static bool Register(std::string functionName, void (T::*method)(P)) {
    using Arg = std::remove_cvref_t<P>;
    Add(typeid(T), std::move(functionName), [method](Component& c, const AnimationEvent& e) {
      T& self = static_cast<T&>(c);
      if constexpr (std::is_same_v<Arg, std::string>)
        (self.*method)(e.stringParameter);
      else if constexpr (std::is_same_v<Arg, int>)
        (self.*method)(e.intParameter);
      else if constexpr (std::is_same_v<Arg, float>)
        (self.*method)(e.floatParameter);
      else if constexpr (std::is_same_v<Arg, Object*>)
        (self.*method)(e.objectReferenceParameter.get());
      else if constexpr (std::is_same_v<Arg, AnimationEvent>)
        (self.*method)(e);
      else
        static_assert(std::is_same_v<Arg, AnimationEvent>, "no event parameter of this type");
    });
    return true;
  }
  template <class T>
  static bool Register(std::string functionName, void (T::*method)()) {
    Add(typeid(T), std::move(functionName),
        [method](Component& c, const AnimationEvent&) { (static_cast<T&>(c).*method)(); });
    return true;
  }

  // Calls the event's targets on the live components of `object`, in component order; an error
  // of a target is logged and the next one runs. Returns how many ran; with none a warning names
  // the event and the clip.
  static int Dispatch(GameObject& object, const AnimationEvent& event, const AnimationClip& clip);

 private:
  static void Add(std::type_index type, std::string functionName, Invoke invoke);
};

}  // namespace hs
