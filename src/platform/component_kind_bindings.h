// Every component kind of the registry (platform/core/component_kinds.h) as a Lua class.
#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

// Declares a class derived from Component for each registered kind that no class of its type or
// name is bound for yet, with the kind's serialised fields as properties, so that
// `go:GetComponent(Collider)` and `collider.isTrigger` work. Called after every explicit binding.
void RegisterComponentKindClasses(script::ScriptDomain& d);

}  // namespace hs
