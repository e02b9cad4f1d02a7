#include "sdk/sdk_bindings.h"

#include "platform/script/bind.h"

namespace hs {

// Each service registers its classes from its own bindings file; this gathers them.
void RegisterSdkBindings(script::ScriptDomain& /*domain*/) {}

}  // namespace hs
