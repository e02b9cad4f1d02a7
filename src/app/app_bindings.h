/*
 * Declares the registration that exposes App to a script domain.
 */
#pragma once

namespace hs {
namespace script {
class ScriptDomain;
}

void RegisterAppBindings(script::ScriptDomain& d);

}  // namespace hs
