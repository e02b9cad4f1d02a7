#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

// LoadResourceAdapter, with the UIPackage it returns and the DestroyMethod enumeration.
void RegisterLoadResourceAdapterBindings(script::ScriptDomain& d);

}  // namespace hs
