// Script bindings of CameraExtension.
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterCameraExtensionBindings(script::ScriptDomain& domain);

}  // namespace hs
