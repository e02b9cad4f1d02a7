// Script bindings of the render room: cameras, render targets, sprites, the screen, screenshots.
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterRenderBindings(script::ScriptDomain& d);

}  // namespace hs
