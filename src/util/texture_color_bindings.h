// Script bindings of Texture2DExtension and ColorExtension. Texture2D itself is the render room's
// (RegisterTextureBindings), which must be registered first.
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterTextureColorBindings(script::ScriptDomain& domain);

}  // namespace hs
