// The script bindings of every layer, gathered for the script host.
#pragma once

#include <functional>

namespace hs::script {
class ScriptDomain;
}

namespace hs {

using BindingRegistrar = std::function<void(script::ScriptDomain&)>;

// Registers the bindings of the layers below the script host and those added with AddBindings.
void RegisterShellBindings(script::ScriptDomain& domain);
// The JSON mapper's hook: the mapper reachable from the script.
void RegisterJsonMapperBindings(script::ScriptDomain& domain);
// Everything a loaded hotfix script sees: the delegate table, the shell's bindings, the
// cross-binding adaptors and the JSON mapper, as HotfixRuntimeManager::InitializeHotfixRuntime
// registers them for a loaded script (keep the two alike).
void RegisterScriptApi(script::ScriptDomain& domain);
// Layers above the script host (the application) add theirs for the current runtime.
void AddBindings(BindingRegistrar registrar);

}  // namespace hs
