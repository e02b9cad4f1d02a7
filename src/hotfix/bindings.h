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
// Layers above the script host (the application) add theirs for the current runtime.
void AddBindings(BindingRegistrar registrar);

}  // namespace hs
