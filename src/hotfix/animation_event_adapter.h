// The animation event adapter: a component through which a script receives the animation events
// of its object that call "CallBack" with a text.
#pragma once

#include <functional>
#include <string>

#include "platform/core/scene.h"

namespace hs {

namespace script {
class ScriptDomain;
}

class AnimationEventMonoAdpater : public Component {
 public:
  using Callback = std::function<void(std::string)>;

  // Stores `callback` (none clears it) and returns this, so calls chain.
  AnimationEventMonoAdpater* SetCallBack(Callback callback);
  const Callback& callback() const { return callback_; }

 private:
  // The target of the events naming "CallBack"; runs the callback with the event's text.
  void CallBack(const std::string& parameter);
  static const bool kEventTargets;

  Callback callback_;
};

// The adapter's class, and `go:AddComponent(AnimationEventMonoAdpater)`.
void RegisterAnimationEventAdapterBindings(script::ScriptDomain& d);

}  // namespace hs
