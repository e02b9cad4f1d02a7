/*
 * Passes animation events that name "CallBack" on to a function set by a script. The handler is
 * registered as an event target during static initialisation; at run time a script adds the
 * component and stores its function with SetCallBack, and CallBack then invokes it with the
 * event's text. While no function is stored, such events are dropped.
 */
#include "hotfix/animation_event_adapter.h"

#include "platform/animation/animation_events.h"
#include "platform/platform_bindings.h"
#include "platform/script/bind.h"

namespace hs {

// The initialiser of a static member is in class scope, so it may name the private CallBack.
const bool AnimationEventMonoAdpater::kEventTargets =
    AnimationEventTargets::Register("CallBack", &AnimationEventMonoAdpater::CallBack);

AnimationEventMonoAdpater* AnimationEventMonoAdpater::SetCallBack(Callback callback) {
  callback_ = std::move(callback);
  return this;
}

void AnimationEventMonoAdpater::CallBack(const std::string& parameter) {
  // Errors of the script's callback reach the event's dispatcher, which logs them.
  if (callback_) callback_(parameter);
}

void RegisterAnimationEventAdapterBindings(script::ScriptDomain& d) {
  d.Class<AnimationEventMonoAdpater, Component>(
       "AnimationEventMonoAdpater",
       "A component that hands the script the animation events of its object calling "
       "\"CallBack\", with their text (go:AddComponent(AnimationEventMonoAdpater)).")
      .Method("SetCallBack", &AnimationEventMonoAdpater::SetCallBack,
              {"Stores `callback` (a function taking the event's text; nil clears it), replacing "
               "the previous one; returns this adapter.",
               "callback"});
  RegisterComponentFactory(d, "AnimationEventMonoAdpater", [](GameObject& g) {
    return g.AddComponent<AnimationEventMonoAdpater>();
  });
}

}  // namespace hs
