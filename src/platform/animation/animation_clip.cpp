/*
 * Holds the curves and events of a clip in the forms that playback reads. Setting a curve rebuilds
 * an index by path and raises a version number, by which an animator notices that its bindings are
 * out of date. Events are kept sorted by time at every insertion. Bad numbers are refused before a
 * member changes.
 */
#include "platform/animation/animation_clip.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/animation/animation_assets.h"

namespace hs {

namespace {

// The order must match AnimatedProperty, as the position is cast to the enum and back: entry 6,
// "localRotation.w", is RotationW.
constexpr std::array<std::string_view, kAnimatedPropertyCount> kPropertyNames = {
    "localPosition.x",    "localPosition.y",    "localPosition.z", "localRotation.x",
    "localRotation.y",    "localRotation.z",    "localRotation.w", "localEulerAngles.x",
    "localEulerAngles.y", "localEulerAngles.z", "localScale.x",    "localScale.y",
    "localScale.z"};

}  // namespace

std::optional<AnimatedProperty> ParseAnimatedProperty(std::string_view name) {
  for (size_t i = 0; i < kPropertyNames.size(); ++i)
    if (kPropertyNames[i] == name) return static_cast<AnimatedProperty>(i);
  return std::nullopt;
}

// A value outside the enum makes at() throw std::out_of_range.
std::string_view AnimatedPropertyName(AnimatedProperty property) {
  return kPropertyNames.at(static_cast<size_t>(property));
}

AnimationClip::AnimationClip(std::string name) : Object(std::move(name)) {}

void AnimationClip::set_length(float seconds) {
  // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
  if (!(seconds >= 0) || !std::isfinite(seconds))
    throw std::invalid_argument("AnimationClip.length must be a finite number of seconds >= 0");
  length_ = seconds;
}

void AnimationClip::set_frameRate(float fps) {
  if (!(fps > 0) || !std::isfinite(fps))
    throw std::invalid_argument("AnimationClip.frameRate must be a positive finite number");
  frameRate_ = fps;
}

void AnimationClip::SetCurve(std::string path, AnimatedProperty property, AnimationCurve curve) {
  auto same = [&](const ClipCurve& c) { return c.path == path && c.property == property; };
  // Must come before `path` is moved from below, as the test reads it by reference.
  std::erase_if(curves_, same);
  if (!curve.keys().empty()) {
    // Length only grows here: a 3 second clip given a curve ending at 5 becomes 5 long, and stays
    // so when that curve is removed.
    length_ = std::max(length_, curve.endTime());
    curves_.push_back({std::move(path), property, std::move(curve)});
  }
  // Erasing shifts the later curves and a replaced one moves to the end, so the stored indices
  // have to be rebuilt.
  IndexPaths();
  ++curvesVersion_;
}

// Groups the curves by path in order of first appearance. With position x of "", rotation x of
// "Arm" and position y of "" as curves 0, 1 and 2, the entry of "" holds 0 and 2, that of "Arm"
// holds 1.
void AnimationClip::IndexPaths() {
  paths_.clear();
  for (size_t i = 0; i < curves_.size(); ++i) {
    auto it = std::find_if(paths_.begin(), paths_.end(),
                           [&](const PathCurves& p) { return p.path == curves_[i].path; });
    if (it == paths_.end()) {
      PathCurves p{curves_[i].path, {}};
      // 0 is a valid index, so a missing curve needs -1.
      p.curve.fill(-1);
      it = paths_.insert(paths_.end(), std::move(p));
    }
    it->curve[static_cast<size_t>(curves_[i].property)] = static_cast<int>(i);
  }
}

void AnimationClip::AddEvent(AnimationEvent event) {
  if (!std::isfinite(event.time))
    throw std::invalid_argument("AnimationEvent.time must be a finite number of seconds");
  auto at = std::upper_bound(events_.begin(), events_.end(), event.time,
                             [](float t, const AnimationEvent& e) { return t < e.time; });
  events_.insert(at, std::move(event));
}

void AnimationClip::SetEvents(std::vector<AnimationEvent> events) {
  for (const auto& e : events)
    if (!std::isfinite(e.time))
      throw std::invalid_argument("AnimationEvent.time must be a finite number of seconds");
  // Stable, so events of the same time fire in the order given.
  std::stable_sort(
      events.begin(), events.end(),
      [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
  events_ = std::move(events);
}

size_t AnimationClip::RemoveEvents(std::string_view functionName) {
  return std::erase_if(events_,
                       [&](const AnimationEvent& e) { return e.functionName == functionName; });
}

namespace {
// Every use of a clip links this file (it holds the class's constructor), and so the loaders.
const bool kRegistered = (AnimationAssets::Register(), true);
}  // namespace

}  // namespace hs
