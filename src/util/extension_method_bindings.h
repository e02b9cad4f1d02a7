// Script bindings of ExtensionMethod.
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterExtensionMethodBindings(script::ScriptDomain& domain);

}  // namespace hs
