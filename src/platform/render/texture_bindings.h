#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

// Texture2D, the TextureFormat table and ImageConversion; also makes image files of the resources
// folder and bundles load as textures.
void RegisterTextureBindings(script::ScriptDomain& d);

}  // namespace hs
