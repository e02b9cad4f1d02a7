// Keyframed curves: a value over time, Hermite-interpolated between keys by their tangents.
#pragma once

#include <span>
#include <vector>

namespace hs {

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;   // slope arriving at the key
  float outTangent = 0;  // slope leaving the key
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  // Keys in any order; they are kept sorted by time (keys of equal time keep their order).
  explicit AnimationCurve(std::vector<Keyframe> keys);

  // The value at `time`: the first key's value before it, the last key's after it, 0 without keys.
  float Evaluate(float time) const;
  std::span<const Keyframe> keys() const { return keys_; }
  // The time of the last key, 0 without keys.
  float endTime() const { return keys_.empty() ? 0.0f : keys_.back().time; }

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace hs
