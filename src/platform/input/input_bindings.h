#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

// EventSystem, PointerEventData, RaycastResult and InputButton.
void RegisterInputBindings(script::ScriptDomain& d);

}  // namespace hs
