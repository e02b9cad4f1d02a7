#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

// AnimationEvent, AnimationClip, RuntimeAnimatorController and Animator. Animator derives from
// Component, which must be registered first.
void RegisterAnimationBindings(script::ScriptDomain& d);

}  // namespace hs
