#include "util/extension_method.h"

#include <stdexcept>

#include "platform/animation/animator.h"
#include "platform/core/component_kinds.h"
#include "platform/core/log.h"
#include "platform/core/type_name.h"

namespace hs {

namespace {

RuntimeAnimatorController& ControllerOf(Animator* animator, std::string_view operation) {
  if (!animator)
    throw std::invalid_argument("ExtensionMethod." + std::string(operation) +
                                ": the animator is none");
  auto* controller = animator->runtimeAnimatorController();
  if (!controller)
    throw std::invalid_argument("ExtensionMethod." + std::string(operation) +
                                ": the animator has no controller");
  return *controller;
}

// The clip, or none with the error line.
AnimationClip* ClipOf(Animator* animator, std::string_view clipName, std::string_view operation) {
  AnimationClip* clip = ControllerOf(animator, operation).FindClip(clipName);
  if (!clip) Log::LogError("当前状态机中无该动画:" + std::string(clipName));
  return clip;
}

AnimationEvent EventAt(std::string functionName, float frame) {
  AnimationEvent e;
  e.functionName = std::move(functionName);
  e.time = frame / ExtensionMethod::EventFrameRate;
  return e;
}

bool NamedAs(const Component& c, std::string_view type) {
  if (const auto* kind = ComponentKinds::Of(c); kind && kind->name == type) return true;
  const std::string name = DemangledName(typeid(c));
  const auto colon = name.rfind("::");
  return std::string_view(name).substr(colon == std::string::npos ? 0 : colon + 2) == type;
}

}  // namespace

void ExtensionMethod::RentrnToZero(Transform& t) {
  t.set_localEulerAngles({0, 0, 0});
  t.set_localPosition({0, 0, 0});
}

Transform* ExtensionMethod::FindChild(Transform& t, std::string_view path) {
  Transform* at = &t;
  if (path.empty()) return at;
  while (at) {
    const size_t slash = path.find('/');
    at = at->Find(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return at;
}

Component* ExtensionMethod::FindCommpent(Transform& t, std::string_view path,
                                         std::string_view type) {
  Transform* child = FindChild(t, path);
  if (!child) return nullptr;
  for (const auto& c : child->gameObject()->components())
    if (c->alive() && NamedAs(*c, type)) return c.get();
  return nullptr;
}

float ExtensionMethod::GetCilpLengthByName(Animator* animator, std::string_view clipName) {
  AnimationClip* clip = ControllerOf(animator, "GetCilpLengthByName").FindClip(clipName);
  return clip ? clip->length() : 0.0f;
}

void ExtensionMethod::AddClipEvent(Animator* animator, std::string_view clipName,
                                   const AnimationEvent& ae) {
  if (auto* clip = ClipOf(animator, clipName, "AddClipEvent")) clip->AddEvent(ae);
}

void ExtensionMethod::AddClipEvent(Animator* animator, std::string_view clipName,
                                   std::string functinName, float frame,
                                   const std::optional<std::string>& str) {
  auto* clip = ClipOf(animator, clipName, "AddClipEvent");
  if (!clip) return;
  AnimationEvent e = EventAt(std::move(functinName), frame);
  if (str) e.stringParameter = *str;
  clip->AddEvent(std::move(e));
}

void ExtensionMethod::AddClipEvent(Animator* animator, std::string_view clipName,
                                   std::string functinName, float frame, std::optional<int> arg) {
  auto* clip = ClipOf(animator, clipName, "AddClipEvent");
  if (!clip) return;
  AnimationEvent e = EventAt(std::move(functinName), frame);
  if (arg) e.intParameter = *arg;
  clip->AddEvent(std::move(e));
}

void ExtensionMethod::ClearClipEvents(Animator* animator, std::string_view clipName) {
  if (auto* clip = ClipOf(animator, clipName, "ClearClipEvents")) clip->ClearEvents();
}

void ExtensionMethod::RemoveClipEvent(Animator* animator, std::string_view clipName,
                                      std::string_view funcName) {
  if (auto* clip = ClipOf(animator, clipName, "RemoveClipEvent")) clip->RemoveEvents(funcName);
}

}  // namespace hs
