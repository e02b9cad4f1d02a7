#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

// Loader and LoadAssetType.
void RegisterAssetsBindings(script::ScriptDomain& d);

}  // namespace hs
