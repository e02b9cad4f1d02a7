// Script bindings of the engine's value types: Vector2, Vector3, Vector4, Quaternion, Color,
// Color32 and Rect, with their operators, members and named constants.
#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

// Registered before every binding that takes or returns one of these types.
void RegisterValueTypeBindings(script::ScriptDomain& d);

}  // namespace hs
