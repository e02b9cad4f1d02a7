// Script bindings of the capture manager: CaptureManager and ImageFormat.
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterCaptureManagerBindings(script::ScriptDomain& domain);

}  // namespace hs
