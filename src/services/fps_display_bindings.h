// Script bindings of the frames-per-second overlay: FPSDisplay.
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterFpsDisplayBindings(script::ScriptDomain& domain);

}  // namespace hs
