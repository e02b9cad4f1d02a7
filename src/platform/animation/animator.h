// The Animator component: plays the states of its controller on its object, evaluated once per
// frame after the routine steps and before the late-frame hooks, with the scaled frame time times
// its speed (and the state's).
//
// Playback of a state runs from 0; a looping clip wraps at its length, any other holds its end.
// An event fires once each time playback passes its time: within (previous, current], the start
// of a state included, so an event at 0 fires when the state starts and at every loop, and one at
// the clip's length fires at the end of every loop (in the same step as the next loop's event at
// 0, before it). A step passing several loops fires each loop's events, for at most
// kMaxLoopsPerStep loops; the events of further loops in that step are dropped. A clip of length
// 0 does not loop. Events outside 0..length never fire.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/animation/animator_controller.h"
#include "platform/core/scene.h"

namespace hs {

class Animator : public Component {
 public:
  static constexpr int64_t kMaxLoopsPerStep = 1000;

  Animator();
  ~Animator() override;

  // The controller; when it was given by name (a template's field), it is found through the
  // resources folder on first use. None when there is none or the name finds nothing.
  RuntimeAnimatorController* runtimeAnimatorController();
  // Setting a controller starts its default state at the next evaluation.
  void set_runtimeAnimatorController(std::shared_ptr<RuntimeAnimatorController> controller);
  const std::string& controllerName() const { return controllerName_; }
  void set_controllerName(std::string name);

  float speed() const { return speed_; }
  void set_speed(float speed);  // finite and >= 0, else std::invalid_argument
  // The state to start in; empty: the controller's default.
  const std::string& defaultState() const { return defaultState_; }
  void set_defaultState(std::string name) { defaultState_ = std::move(name); }

  // Starts the named state from its beginning (or at `normalizedTime` of its clip); the state
  // already playing goes on unless a time is given. An unknown state is a warning and changes
  // nothing. Returns whether the state plays.
  bool Play(std::string_view stateName, std::optional<float> normalizedTime = std::nullopt);
  // The playing state's name, empty when none plays.
  std::string_view currentStateName() const;
  // Seconds played in the current state (loops counted) and that over the clip's length.
  double stateTime() const { return time_; }
  double normalizedTime() const;

  // Advances by `deltaTime` seconds times the speeds, samples the curves onto the transforms and
  // fires the events passed. The frame pass calls it with the scaled frame time.
  void Update(float deltaTime);

  void OnEnabled() override;
  void OnDisabled() override;

 private:
  struct Binding {
    Ref<Transform> target;
    size_t path;  // index into the clip's paths()
  };
  void Start(const AnimatorState& state, double time);
  void Bind();
  void Apply(float clipTime);
  void FireEvents(double from, double to, bool inclusive);

  std::shared_ptr<RuntimeAnimatorController> controller_;
  std::string controllerName_;
  bool resolved_ = true;  // the name was looked up (or none was given)
  float speed_ = 1;
  std::string defaultState_;
  // The playing state: its name and clip (kept even if the controller changes underneath).
  std::string stateName_;
  std::shared_ptr<AnimationClip> clip_;
  float stateSpeed_ = 1;
  double time_ = 0;
  bool fresh_ = false;       // the state started and has not been evaluated yet
  uint64_t generation_ = 0;  // changes with every start, so events of an old state stop
  std::vector<Binding> bindings_;
  uint64_t boundCurves_ = 0;  // the clip's curvesVersion() when bound
  bool registered_ = false;
};

}  // namespace hs
