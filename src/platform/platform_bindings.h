#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/scene.h"

namespace hs {
namespace script {
class ScriptDomain;
}

// Application, Time, Task, TextAsset and the scene-object basics.
void RegisterPlatformBindings(script::ScriptDomain& d);

// Lets the script add components of a host type with `go:AddComponent(T)`.
void RegisterComponentFactory(script::ScriptDomain& d, const std::string& className,
                              std::function<Component*(GameObject&)> factory);
// Adds a component of the class a factory was registered for; throws std::invalid_argument for
// another class.
Component* AddComponentOfClass(script::ScriptDomain& d, GameObject& g, std::string_view className);

}  // namespace hs
