#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

// The UI objects (GObject, GComponent, GTextField, GGraph, GImage, GRoot), UIPackage, UIConfig
// and ScreenMatchMode.
void RegisterUiBindings(script::ScriptDomain& d);

}  // namespace hs
