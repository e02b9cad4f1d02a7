// Animator controllers: the states an animator can play, each a clip at a speed, and the state
// it starts in.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/animation/animation_clip.h"
#include "platform/core/object.h"

namespace hs {

struct AnimatorState {
  std::string name;
  std::shared_ptr<AnimationClip> clip;
  float speed = 1;  // times the animator's speed
};

class RuntimeAnimatorController : public Object {
 public:
  explicit RuntimeAnimatorController(std::string name = "New Animator Controller");

  // Adds a state (its clip joins animationClips); a state of the same name is replaced. Throws
  // std::invalid_argument without a clip, or for a negative or non-finite speed.
  void AddState(AnimatorState state);
  const std::vector<AnimatorState>& states() const { return states_; }
  const AnimatorState* FindState(std::string_view name) const;
  // The state an animator starts in: the one named so, else the first state.
  const AnimatorState* defaultState() const;
  void set_defaultState(std::string name) { defaultState_ = std::move(name); }

  // Every clip of the controller once, in the order they were added.
  const std::vector<std::shared_ptr<AnimationClip>>& animationClips() const { return clips_; }
  // A clip that no state plays (the controller still lists it).
  void AddClip(std::shared_ptr<AnimationClip> clip);
  // The first clip of exactly that name, or none.
  AnimationClip* FindClip(std::string_view name) const;

 private:
  std::vector<AnimatorState> states_;
  std::vector<std::shared_ptr<AnimationClip>> clips_;
  std::string defaultState_;
};

}  // namespace hs
