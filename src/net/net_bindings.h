// Script bindings of the networking layer: Http and its records and certificate handlers, and the
// platform's web request facility they build on (WebRequest, response handlers, WebForm,
// NetworkReachability).
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterNetBindings(script::ScriptDomain& domain);

}  // namespace hs
