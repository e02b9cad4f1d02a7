/*
 * Keeps a controller's states and clips in the order they were added and finds them by name with
 * linear scans. AddState rejects bad input before touching either list, then lists the clip
 * through AddClip.
 */
#include "platform/animation/animator_controller.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace hs {

RuntimeAnimatorController::RuntimeAnimatorController(std::string name) : Object(std::move(name)) {}

void RuntimeAnimatorController::AddState(AnimatorState state) {
  if (!state.clip) throw std::invalid_argument("animator state '" + state.name + "' has no clip");
  if (!(state.speed >= 0) || !std::isfinite(state.speed))
    throw std::invalid_argument("animator state '" + state.name + "' needs a finite speed >= 0");
  // Passed as a copy, because the state still needs its clip when it is moved into the list below.
  AddClip(state.clip);
  auto it = std::find_if(states_.begin(), states_.end(),
                         [&](const AnimatorState& s) { return s.name == state.name; });
  // Replacing overwrites in place, so the state keeps its position; the old clip stays listed.
  if (it != states_.end())
    *it = std::move(state);
  else
    states_.push_back(std::move(state));
}

const AnimatorState* RuntimeAnimatorController::FindState(std::string_view name) const {
  for (const auto& s : states_)
    if (s.name == name) return &s;
  return nullptr;
}

const AnimatorState* RuntimeAnimatorController::defaultState() const {
  // Resolved at each call, so the default may be named before its state is added.
  if (const auto* s = FindState(defaultState_)) return s;
  return states_.empty() ? nullptr : &states_.front();
}

void RuntimeAnimatorController::AddClip(std::shared_ptr<AnimationClip> clip) {
  if (!clip) throw std::invalid_argument("a controller's clip cannot be none");
  // Compares pointers, so distinct clips sharing a name are both kept.
  if (std::find(clips_.begin(), clips_.end(), clip) == clips_.end())
    clips_.push_back(std::move(clip));
}

AnimationClip* RuntimeAnimatorController::FindClip(std::string_view name) const {
  for (const auto& c : clips_)
    if (c->name() == name) return c.get();
  return nullptr;
}

}  // namespace hs
