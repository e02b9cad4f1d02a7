// Script bindings of the timer service: TimerManager and TimerClock.
#pragma once

namespace hs::script {
class ScriptDomain;
}

namespace hs {

void RegisterTimerBindings(script::ScriptDomain& domain);

}  // namespace hs
