// Script bindings of the native SDK bridges (namespace Vorta).
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterSdkBindings(script::ScriptDomain& domain);

}  // namespace hs
