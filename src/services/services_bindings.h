// Script bindings of the runtime services (pool, timers, locks, key-value store, ...).
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterServicesBindings(script::ScriptDomain& domain);

}  // namespace hs
