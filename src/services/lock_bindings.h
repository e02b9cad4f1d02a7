// Script bindings of the lock manager: LockManager and LockInfo.
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterLockBindings(script::ScriptDomain& domain);

}  // namespace hs
