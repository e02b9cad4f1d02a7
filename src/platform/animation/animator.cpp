/*
 * Plays the clips of a controller's states on a transform hierarchy. Enabled animators enter a set
 * per runtime, whose animation pass calls Update on each with the frame's delta time. Update
 * starts the default state if none plays, advances the time, writes the sampled curves to the
 * bound transforms and then fires the events passed. Because event targets may call back into the
 * animator, its state is stored before they run, and a generation counter tells whether another
 * state has started meanwhile.
 */
#include "platform/animation/animator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/animation/animation_events.h"
#include "platform/content/resources.h"
#include "platform/core/component_kinds.h"
#include "platform/core/frame_loop.h"
#include "platform/core/log.h"
#include "platform/core/runtime.h"

namespace hs {

namespace {

using P = AnimatedProperty;

// The enabled animators of a runtime, evaluated by the frame's animation pass. Animators enabled
// during the pass wait for the next one; those disabled during it are skipped.
struct AnimatorSet {
  // Not owned: an animator takes itself out when it is disabled or destroyed.
  std::vector<Animator*> animators;
  bool running = false;
  bool holes = false;
  // The pass stays with the player and captures `this`, so it checks through a weak pointer
  // whether the set still exists before it touches it.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  AnimatorSet() {
    auto& player = Runtime::Current().player();
    player.AddAnimationPass([this, &player, token = std::weak_ptr<bool>(alive)] {
      if (!token.expired()) Run(player.time().deltaTime);
    });
  }

  void Run(float deltaTime) {
    running = true;
    // The count is fixed first, so animators added during the pass wait. The loop uses an index
    // because push_back may move the vector's storage.
    const size_t count = animators.size();
    for (size_t i = 0; i < count; ++i) {
      Animator* a = animators[i];
      if (!a) continue;
      // An error is logged per animator, so the rest still play this frame.
      try {
        a->Update(deltaTime);
      } catch (const std::exception& e) {
        Log::LogError("Unhandled error in the animator of '" +
                      (a->gameObject() ? a->gameObject()->name() : std::string()) +
                      "': " + e.what());
      }
    }
    running = false;
    if (holes) {
      std::erase(animators, nullptr);
      holes = false;
    }
  }

  // Erasing during a pass would shift the later animators and make the loop skip one, so the slot
  // is set to null and removed when the pass ends. An animator disabled and enabled again within a
  // pass gets a new slot at the end.
  void Remove(Animator* a) {
    auto it = std::find(animators.begin(), animators.end(), a);
    if (it == animators.end()) return;
    if (running) {
      *it = nullptr;
      holes = true;
    } else {
      animators.erase(it);
    }
  }
};

const bool kAnimatorKind = ComponentKinds::Register<Animator>(
    "Animator",
    [](Animator& a, const nlohmann::json& j) {
      fields::Expect(j, {"controller", "speed", "defaultState"}, "Animator");
      std::string controller = a.controllerName();
      fields::Read(j, "controller", controller);
      // Setting the name resets playback and drops the loaded controller, so it is done only for a
      // real change.
      if (controller != a.controllerName()) a.set_controllerName(std::move(controller));
      float speed = a.speed();
      fields::Read(j, "speed", speed);
      a.set_speed(speed);
      std::string state = a.defaultState();
      fields::Read(j, "defaultState", state);
      a.set_defaultState(std::move(state));
    },
    [](const Animator& a) {
      return nlohmann::json{{"controller", a.controllerName()},
                            {"speed", a.speed()},
                            {"defaultState", a.defaultState()}};
    });

// True when a curve drives any property from first to last, both included; it relies on the
// components of one vector being neighbours in the enum.
bool Has(const AnimationClip::PathCurves& pc, P first, P last) {
  for (auto p = static_cast<size_t>(first); p <= static_cast<size_t>(last); ++p)
    if (pc.curve[p] >= 0) return true;
  return false;
}

}  // namespace

Animator::Animator() = default;

Animator::~Animator() {
  // Covers destruction while still registered. The runtime or its set may be gone by then, so both
  // are looked up with the forms that can return null.
  if (registered_)
    if (auto* rt = Runtime::TryCurrent())
      if (auto* set = rt->TryState<AnimatorSet>()) set->Remove(this);
}

RuntimeAnimatorController* Animator::runtimeAnimatorController() {
  if (!resolved_) {
    // Set before loading, so a name that finds nothing is warned about once and not looked up
    // again every frame. Setting a name or a controller starts over.
    resolved_ = true;
    controller_ =
        Runtime::Current().resources().Load<RuntimeAnimatorController>(controllerName_).lock();
    if (!controller_)
      Log::LogWarning("Animator of '" + (gameObject() ? gameObject()->name() : std::string()) +
                      "': no animator controller '" + controllerName_ + "'");
  }
  return controller_.get();
}

void Animator::set_runtimeAnimatorController(
    std::shared_ptr<RuntimeAnimatorController> controller) {
  controller_ = std::move(controller);
  controllerName_.clear();
  // Marks even a null controller as settled, so the getter does not try to load the empty name.
  // With clip_ empty, the next Update starts the default state.
  resolved_ = true;
  clip_.reset();
  stateName_.clear();
  bindings_.clear();
}

void Animator::set_controllerName(std::string name) {
  controllerName_ = std::move(name);
  controller_.reset();
  // An empty name means no controller and needs no load or warning.
  resolved_ = controllerName_.empty();
  clip_.reset();
  stateName_.clear();
  bindings_.clear();
}

void Animator::set_speed(float speed) {
  if (!(speed >= 0) || !std::isfinite(speed))
    throw std::invalid_argument("Animator.speed must be a finite number >= 0");
  speed_ = speed;
}

// Returns whether the state plays afterwards. A missing controller or state logs a warning and
// leaves the current playback as it was, while a bad time throws before either is looked up.
bool Animator::Play(std::string_view stateName, std::optional<float> normalizedTime) {
  const std::string owner = gameObject() ? gameObject()->name() : std::string();
  if (normalizedTime && (!(*normalizedTime >= 0) || !std::isfinite(*normalizedTime)))
    throw std::invalid_argument("Animator.Play: normalizedTime must be a finite number >= 0");
  auto* controller = runtimeAnimatorController();
  if (!controller) {
    Log::LogWarning("Animator.Play: the animator of '" + owner + "' has no controller");
    return false;
  }
  const AnimatorState* state = controller->FindState(stateName);
  if (!state) {
    Log::LogWarning("Animator.Play: no state '" + std::string(stateName) + "' in the controller '" +
                    controller->name() + "' of '" + owner + "'");
    return false;
  }
  if (!normalizedTime && clip_ && stateName_ == stateName) return true;
  // The fraction becomes seconds: 1.5 on a 2 second clip is 3 seconds, which a looping clip keeps
  // as its second loop and Start cuts to 2 on one that does not loop.
  Start(*state, normalizedTime ? double(*normalizedTime) * state->clip->length() : 0.0);
  return true;
}

std::string_view Animator::currentStateName() const {
  return clip_ ? std::string_view(stateName_) : std::string_view();
}

double Animator::normalizedTime() const {
  // A clip of length 0 reports 0 instead of dividing by it.
  if (!clip_ || !(clip_->length() > 0)) return 0;
  return time_ / clip_->length();
}

void Animator::Start(const AnimatorState& state, double time) {
  stateName_ = state.name;
  clip_ = state.clip;
  stateSpeed_ = state.speed;
  const double length = clip_->length();
  time_ = clip_->isLooping() && length > 0 ? time : std::min(time, length);
  // Makes the first Update include its starting time; otherwise an event at 0 would not fire, as
  // later steps exclude the time they start from.
  fresh_ = true;
  // Tells a FireEvents still going through the old state's events to stop.
  ++generation_;
  Bind();
}

// Resolves each path of the clip to a transform, one segment at a time: "Arm/Hand" finds Arm, then
// Hand below it. An empty path is the object's own transform. A path that is not found gets no
// binding and is not tried again until the next Bind.
void Animator::Bind() {
  bindings_.clear();
  boundCurves_ = clip_->curvesVersion();
  const auto& paths = clip_->paths();
  for (size_t i = 0; i < paths.size(); ++i) {
    Transform* t = &transform();
    std::string_view rest = paths[i].path;
    while (t && !rest.empty()) {
      const size_t slash = rest.find('/');
      t = t->Find(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    if (t) bindings_.push_back({Ref<Transform>(t), i});
  }
}

void Animator::Update(float deltaTime) {
  if (!clip_) {
    auto* controller = runtimeAnimatorController();
    if (!controller) return;
    const AnimatorState* state = controller->FindState(defaultState_);
    // An empty or unknown default name falls back to the controller's own default state.
    if (!state) state = controller->defaultState();
    if (!state) return;
    Start(*state, 0);
  }
  std::shared_ptr<AnimationClip> clip = clip_;
  const double length = clip->length();
  const bool loop = clip->isLooping() && length > 0;
  double step = double(deltaTime) * speed_ * stateSpeed_;
  // A negative, NaN or infinite step counts as 0, so playback does not run backwards or lose its
  // time.
  if (!(step >= 0) || !std::isfinite(step)) step = 0;
  const double from = time_;
  // For a looping clip the time is not wrapped, as normalizedTime and FireEvents count loops from
  // it.
  double to = from + step;
  if (!loop) to = std::min(to, length);
  // Stored, with fresh_ cleared below, before events fire: a target that calls Play sets both, and
  // writing them afterwards would undo that.
  time_ = to;
  const bool inclusive = fresh_;
  fresh_ = false;

  // Bindings hold indices into paths(), which SetCurve rebuilds, so they must be renewed before
  // Apply uses them.
  if (boundCurves_ != clip->curvesVersion()) Bind();
  // Only the pose uses the wrapped time: 5 seconds into a 2 second loop samples at 1, and exactly
  // 4 samples at 0.
  Apply(loop ? static_cast<float>(std::fmod(to, length)) : static_cast<float>(to));
  FireEvents(from, to, inclusive);
}

void Animator::Apply(float clipTime) {
  const auto& paths = clip_->paths();
  const auto& curves = clip_->curves();
  for (const auto& b : bindings_) {
    Transform* t = b.target.get();
    if (!t) continue;
    const auto& pc = paths[b.path];
    // A component without a curve keeps its current value, so a clip driving only x leaves y and z
    // to others.
    auto sample = [&](P p, float current) {
      const int i = pc.curve[static_cast<size_t>(p)];
      return i < 0 ? current : curves[static_cast<size_t>(i)].curve.Evaluate(clipTime);
    };
    if (Has(pc, P::PositionX, P::PositionZ)) {
      Vector3 v = t->localPosition();
      t->set_localPosition(
          {sample(P::PositionX, v.x), sample(P::PositionY, v.y), sample(P::PositionZ, v.z)});
    }
    // Quaternion curves win: when a path has any, its Euler curves are ignored.
    if (Has(pc, P::RotationX, P::RotationW)) {
      Quaternion q = t->localRotation();
      t->set_localRotation({sample(P::RotationX, q.x), sample(P::RotationY, q.y),
                            sample(P::RotationZ, q.z), sample(P::RotationW, q.w)});
    } else if (Has(pc, P::EulerX, P::EulerZ)) {
      const bool all = pc.curve[static_cast<size_t>(P::EulerX)] >= 0 &&
                       pc.curve[static_cast<size_t>(P::EulerY)] >= 0 &&
                       pc.curve[static_cast<size_t>(P::EulerZ)] >= 0;
      // Reading the angles back from the rotation is the costly part: skip it when all are set.
      Vector3 e = all ? Vector3{} : t->localEulerAngles();
      t->set_localEulerAngles(
          {sample(P::EulerX, e.x), sample(P::EulerY, e.y), sample(P::EulerZ, e.z)});
    }
    if (Has(pc, P::ScaleX, P::ScaleZ)) {
      Vector3 s = t->localScale();
      t->set_localScale({sample(P::ScaleX, s.x), sample(P::ScaleY, s.y), sample(P::ScaleZ, s.z)});
    }
  }
}

void Animator::FireEvents(double from, double to, bool inclusive) {
  // A target may change the state and release clip_, so this share keeps the clip for the
  // remaining dispatches.
  std::shared_ptr<AnimationClip> clip = clip_;
  const auto& events = clip->events();
  if (events.empty()) return;
  const double length = clip->length();
  const bool loop = clip->isLooping() && length > 0;
  auto passed = [&](double t) { return (inclusive ? t >= from : t > from) && t <= to; };
  // Events are copied out before any is called, since a target may edit the clip's list while it
  // would be walked.
  std::vector<AnimationEvent> due;
  int64_t first = 0, last = 0;
  if (loop) {
    // Finds the loops the step touches. From 1.5 to 4.5 on a 2 second clip they are 0 to 2; an
    // event at 0.5 falls at 0.5, 2.5 and 4.5, and the last two are due.
    first = static_cast<int64_t>(std::floor(from / length));
    last = static_cast<int64_t>(std::floor(to / length));
    // Bounds the work of a huge step on a very short clip; events of loops beyond the limit are
    // dropped, though the time has moved past them.
    last = std::min(last, first + kMaxLoopsPerStep - 1);
  }
  for (int64_t k = first; k <= last; ++k) {
    const double base = double(k) * length;
    // Events before 0 or after the clip's length do not fire, which matters when the length was
    // set shorter.
    for (const auto& e : events)
      if (e.time >= 0 && e.time <= length && passed(base + e.time)) due.push_back(e);
  }
  const uint64_t generation = generation_;
  for (const auto& e : due) {
    // A target that plays another state, disables or destroys the animator ends the old events.
    if (generation_ != generation || !isActiveAndEnabled()) break;
    AnimationEventTargets::Dispatch(*gameObject(), e, *clip);
  }
}

void Animator::OnEnabled() {
  // The flag keeps one entry per animator, as a second would advance it twice a frame.
  if (registered_) return;
  Runtime::Current().State<AnimatorSet>().animators.push_back(this);
  registered_ = true;
}

void Animator::OnDisabled() {
  if (!registered_) return;
  Runtime::Current().State<AnimatorSet>().Remove(this);
  registered_ = false;
}

}  // namespace hs
