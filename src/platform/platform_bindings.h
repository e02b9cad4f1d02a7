#pragma once

#include <functional>
#include <string>

#include "platform/core/scene.h"

namespace hs {
namespace script {
class ScriptDomain;
struct TypeArg;
}  // namespace script

// Application, Time, Task, TextAsset and the scene-object basics.
void RegisterPlatformBindings(script::ScriptDomain& d);

// Lets the script add components of a host type with `go:AddComponent(T)`.
void RegisterComponentFactory(script::ScriptDomain& d, const std::string& className,
                              std::function<Component*(GameObject&)> factory);
// Adds a component of the class `type` as `go:AddComponent(type)` does (a registered factory, or
// the component kind of that class); throws std::invalid_argument for another class.
Component* AddComponentOfClass(script::ScriptDomain& d, GameObject& g, const script::TypeArg& type);

}  // namespace hs
