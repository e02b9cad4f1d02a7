#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

// PoolerManager.
void RegisterPoolerManagerBindings(script::ScriptDomain& d);

}  // namespace hs
