// Script bindings of the small helpers: FormulaExtension, Stopwatch, StopwatchExtension and
// EditorExtension.
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterMiscExtensionBindings(script::ScriptDomain& domain);

}  // namespace hs
