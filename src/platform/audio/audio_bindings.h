#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

// AudioClip, AudioSource and AudioListener. AudioSource derives from Component, which must be
// registered first.
void RegisterAudioBindings(script::ScriptDomain& d);

}  // namespace hs
