#pragma once

#include <functional>
#include <string>

namespace hs {
class Component;
class GameObject;
namespace script {
class ScriptDomain;
}

// How a room lets the script add its components (`go:AddComponent(BoxCollider)`).
using ComponentFactorySink = void (*)(script::ScriptDomain&, const std::string& className,
                                      std::function<Component*(GameObject&)> factory);

// Collider, BoxCollider, SphereCollider, CapsuleCollider, Rigidbody, Collision, ContactPoint and
// RaycastHit (the members that take no vector values). Collider and Rigidbody derive from
// Component, which must be registered first; `addFactory` makes the components addable from the
// script.
void RegisterPhysicsBindings(script::ScriptDomain& d, ComponentFactorySink addFactory);

}  // namespace hs
