#include "util/extension_method_bindings.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/animation/animator.h"
#include "platform/platform_bindings.h"
#include "platform/script/bind.h"
#include "util/extension_method.h"

namespace hs {

namespace {

using script::TypeArg;

Component* ComponentOfClass(GameObject& g, const TypeArg& type, std::string_view operation) {
  if (!type.info || !type.info->fromObject)
    throw std::invalid_argument("ExtensionMethod." + std::string(operation) + ": '" +
                                std::string(type.name()) + "' is not a component type");
  for (auto& c : g.components())
    if (c->alive() && type.info->fromObject(c.get())) return c.get();
  return nullptr;
}

template <class T>
T& Need(T* object, std::string_view operation, std::string_view what) {
  if (!object)
    throw std::invalid_argument("ExtensionMethod." + std::string(operation) + ": the " +
                                std::string(what) + " is nil");
  return *object;
}

}  // namespace

void RegisterExtensionMethodBindings(script::ScriptDomain& d) {
  auto* domain = &d;
  d.Class<ExtensionMethod>("ExtensionMethod",
                           "Component lookup and reset on scene objects; the length and events of "
                           "an animator's clips.")
      .StaticFunction("AddMissComponent",
                      [domain](TypeArg type, GameObject* g) -> Component* {
                        auto& go = Need(g, "AddMissComponent", "scene object");
                        if (Component* c = ComponentOfClass(go, type, "AddMissComponent")) return c;
                        return AddComponentOfClass(*domain, go, type);
                      },
                      {"The component of class `type` on `g`, added when it has none (the classes "
                       "go:AddComponent takes).",
                       "type, g"})
      .StaticFunction(
          "RentrnToZero",
          [](Transform* t) { ExtensionMethod::RentrnToZero(Need(t, "RentrnToZero", "transform")); },
          {"Sets the local rotation and the local position of `t` to zero; the scale stays.", "t"})
      .StaticFunction(
          "FindCommpent",
          [](TypeArg type, Transform* t, std::string path) -> Component* {
            Transform* child =
                ExtensionMethod::FindChild(Need(t, "FindCommpent", "transform"), path);
            return child ? ComponentOfClass(*child->gameObject(), type, "FindCommpent") : nullptr;
          },
          {"The component of class `type` on the child of `t` at `path` (names separated by "
           "\"/\"; \"\" is `t` itself), or nil when the child or the component is missing.",
           "type, t, path"})
      .StaticFunction("FindCommpent",
                      [](Transform* t, std::string path, std::string type) {
                        return ExtensionMethod::FindCommpent(Need(t, "FindCommpent", "transform"),
                                                             path, type);
                      },
                      {"The same with the component class given by its name (\"AudioSource\").",
                       "t, path, type"})
      .StaticFunction("GetCilpLengthByName", &ExtensionMethod::GetCilpLengthByName,
                      {"Length in seconds of the first clip named `clipName` of the animator's "
                       "controller; 0 when there is none. Raises without an animator or "
                       "controller.",
                       "animator, clipName"})
      .StaticFunction(
          "AddClipEvent",
          [](Animator* animator, std::string clipName, const AnimationEvent& ae) {
            ExtensionMethod::AddClipEvent(animator, clipName, ae);
          },
          {"Adds a copy of the event `ae` to that clip (logs \"当前状态机中无该动画:\" + the name "
           "when there is no such clip).",
           "animator, clipName, ae"})
      .StaticFunction(
          "AddClipEvent",
          [](Animator* animator, std::string clipName, std::string functinName, float frame,
             std::optional<std::string> str) {
            ExtensionMethod::AddClipEvent(animator, clipName, std::move(functinName), frame, str);
          },
          {"Adds an event at `frame` / 30 seconds calling `functinName`, with the text `str` "
           "when it is not nil.",
           "animator, clipName, functinName, frame, str"})
      .StaticFunction("AddClipEvent",
                      [](Animator* animator, std::string clipName, std::string functinName,
                         float frame, std::optional<int> arg) {
                        ExtensionMethod::AddClipEvent(animator, clipName, std::move(functinName),
                                                      frame, arg);
                      },
                      {"The same with the 32-bit integer parameter `arg`, set when it is not nil.",
                       "animator, clipName, functinName, frame, arg"})
      .StaticFunction("ClearClipEvents",
                      [](Animator* animator, std::string clipName) {
                        ExtensionMethod::ClearClipEvents(animator, clipName);
                      },
                      {"Removes every event of that clip.", "animator, clipName"})
      .StaticFunction(
          "RemoveClipEvent",
          [](Animator* animator, std::string clipName, std::string funcName) {
            ExtensionMethod::RemoveClipEvent(animator, clipName, funcName);
          },
          {"Removes the clip's events calling `funcName`, keeping the others in their order.",
           "animator, clipName, funcName"});
}

}  // namespace hs
