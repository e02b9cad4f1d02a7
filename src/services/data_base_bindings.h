// Script bindings of the key-value store.
#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

void RegisterDataBaseBindings(script::ScriptDomain& d);

}  // namespace hs
