#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

// GUI.Label, GUIStyle, GUIStyleState and TextAnchor, with the Rect and Color records they take.
void RegisterGuiBindings(script::ScriptDomain& d);

}  // namespace hs
