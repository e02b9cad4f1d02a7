// Script bindings of the audio manager: AudioManager, AudioEvent, AudioEventItem and the hook-set
// members of AudioSource (AudioSourceExtension).
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterAudioManagerBindings(script::ScriptDomain& domain);

}  // namespace hs
