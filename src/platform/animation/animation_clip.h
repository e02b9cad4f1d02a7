// Animation clips: keyframed curves on the local position, rotation and scale of a scene object
// and of objects below it, and events that fire when playback passes their time.
//
// Clips are shared assets: every animator that plays a clip reads the same curves and events, so
// an event added to a clip fires for all of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/animation/animation_curve.h"
#include "platform/core/object.h"

namespace hs {

// A call that a clip makes at `time` seconds into it: the operation `functionName` of the
// components of the animated object that offer it, with the parameter that operation takes.
struct AnimationEvent {
  float time = 0;
  std::string functionName;
  std::string stringParameter;
  int intParameter = 0;
  float floatParameter = 0;
  Ref<Object> objectReferenceParameter;
};

// What a curve drives. Rotation is either quaternion components (normalised after sampling) or
// Euler angles in degrees; a path should use one of the two.
enum class AnimatedProperty : uint8_t {
  PositionX,
  PositionY,
  PositionZ,
  RotationX,
  RotationY,
  RotationZ,
  RotationW,
  EulerX,
  EulerY,
  EulerZ,
  ScaleX,
  ScaleY,
  ScaleZ,
};
inline constexpr size_t kAnimatedPropertyCount = 13;

// "localPosition.x", "localRotation.w", "localEulerAngles.y", "localScale.z", ...
std::optional<AnimatedProperty> ParseAnimatedProperty(std::string_view name);
std::string_view AnimatedPropertyName(AnimatedProperty property);

struct ClipCurve {
  std::string path;  // child path below the animated object ("Arm/Hand"); empty: the object itself
  AnimatedProperty property = AnimatedProperty::PositionX;
  AnimationCurve curve;
};

class AnimationClip : public Object {
 public:
  // The curves of one path, by property: an index into curves(), -1 where none.
  struct PathCurves {
    std::string path;
    std::array<int, kAnimatedPropertyCount> curve;
  };

  explicit AnimationClip(std::string name = "New Animation");

  // Seconds; grows to the end of every curve set, and can be set shorter or longer. Throws
  // std::invalid_argument for a negative or non-finite length.
  float length() const { return length_; }
  void set_length(float seconds);
  float frameRate() const { return frameRate_; }
  void set_frameRate(float fps);  // positive and finite, else std::invalid_argument
  // A looping clip starts again at its end; one that does not holds its last pose.
  bool isLooping() const { return loop_; }
  void set_isLooping(bool loop) { loop_ = loop; }

  // Replaces the curve of that path and property (an empty curve removes it).
  void SetCurve(std::string path, AnimatedProperty property, AnimationCurve curve);
  const std::vector<ClipCurve>& curves() const { return curves_; }
  const std::vector<PathCurves>& paths() const { return paths_; }
  // Changes with every SetCurve, so animators bind the curves again.
  uint64_t curvesVersion() const { return curvesVersion_; }

  // Events sorted by time; an added event goes after those of the same time.
  const std::vector<AnimationEvent>& events() const { return events_; }
  void AddEvent(AnimationEvent event);
  void SetEvents(std::vector<AnimationEvent> events);
  void ClearEvents() { events_.clear(); }
  // Removes the events calling `functionName`, keeping the others in order; how many went.
  size_t RemoveEvents(std::string_view functionName);

 private:
  void IndexPaths();
  float length_ = 0;
  float frameRate_ = 60;
  bool loop_ = false;
  std::vector<ClipCurve> curves_;
  std::vector<PathCurves> paths_;
  uint64_t curvesVersion_ = 0;
  std::vector<AnimationEvent> events_;
};

}  // namespace hs
