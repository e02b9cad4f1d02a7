#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

// The native-object bridge for scripts: `NativeClass.GetStatic(className, field)` and the calls of
// the object it returns.
void RegisterNativeBindings(script::ScriptDomain& d);

}  // namespace hs
