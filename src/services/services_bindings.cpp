#include "services/services_bindings.h"

#include "platform/script/bind.h"
#include "services/pooler_manager_bindings.h"

namespace hs {

// Each service registers its classes from its own bindings file; this gathers them.
void RegisterServicesBindings(script::ScriptDomain& domain) {
  RegisterPoolerManagerBindings(domain);
}

}  // namespace hs
