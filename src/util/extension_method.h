// ExtensionMethod: component lookup and reset on scene objects, and the length and events of
// the clips of an animator's controller.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/animation/animation_clip.h"
#include "platform/core/scene.h"

namespace hs {

class Animator;

class ExtensionMethod {
 public:
  // Events added by frame use this many frames per second.
  static constexpr float EventFrameRate = 30;

  // The T component of `g`, added when it has none.
  template <class T>
  static T* AddMissComponent(GameObject& g) {
    if (T* c = g.GetComponent<T>()) return c;
    return g.AddComponent<T>();
  }
  // Local rotation and local position to zero; the scale stays.
  static void RentrnToZero(Transform& t);

  // The child of `t` along `path` (names separated by "/"), `t` itself for the empty path; none
  // when a step has no such child.
  static Transform* FindChild(Transform& t, std::string_view path);
  template <class T>
  static T* FindCommpent(Transform& t, std::string_view path) {
    Transform* child = FindChild(t, path);
    return child ? child->GetComponent<T>() : nullptr;
  }
  // The same with the component type by its class name ("AudioSource"), as its kind or C++ class
  // is named.
  static Component* FindCommpent(Transform& t, std::string_view path, std::string_view type);

  // The clip operations take the first clip of exactly `clipName` among the controller's clips.
  // Without one they log "当前状态机中无该动画:" + the name and do nothing (GetCilpLengthByName
  // returns 0 and logs nothing). A missing animator or controller is std::invalid_argument.
  static float GetCilpLengthByName(Animator* animator, std::string_view clipName);
  static void AddClipEvent(Animator* animator, std::string_view clipName, const AnimationEvent& ae);
  // An event at `frame` / 30 seconds calling `functinName`, with the text when there is one.
  static void AddClipEvent(Animator* animator, std::string_view clipName, std::string functinName,
                           float frame, const std::optional<std::string>& str);
  // The same with an integer parameter, set only when there is one.
  static void AddClipEvent(Animator* animator, std::string_view clipName, std::string functinName,
                           float frame, std::optional<int> arg);
  static void ClearClipEvents(Animator* animator, std::string_view clipName);
  // Removes the events calling `funcName`, keeping the others in order.
  static void RemoveClipEvent(Animator* animator, std::string_view clipName,
                              std::string_view funcName);
};

}  // namespace hs
