#include "services/services_bindings.h"

#include "platform/script/bind.h"
#include "services/audio_manager_bindings.h"
#include "services/capture_manager_bindings.h"
#include "services/data_base_bindings.h"
#include "services/lock_bindings.h"
#include "services/pooler_manager_bindings.h"
#include "services/timer_bindings.h"

namespace hs {

// Each service registers its classes from its own bindings file; this gathers them.
void RegisterServicesBindings(script::ScriptDomain& domain) {
  RegisterDataBaseBindings(domain);
  RegisterTimerBindings(domain);
  RegisterLockBindings(domain);
  RegisterPoolerManagerBindings(domain);
  RegisterAudioManagerBindings(domain);
  RegisterCaptureManagerBindings(domain);
}

}  // namespace hs
