#include "assets/assets_bindings.h"
#include "hotfix/animation_event_adapter.h"
#include "hotfix/bindings.h"
#include "hotfix/delegate_table.h"
#include "hotfix/hotfix_runtime_manager.h"
#include "hotfix/mono_adapters.h"
#include "hotfix/pointer_adapters.h"
#include "io/io_bindings.h"
#include "net/net_bindings.h"
#include "platform/core/runtime.h"
#include "platform/platform_bindings.h"
#include "platform/script/bind.h"
#include "sdk/sdk_bindings.h"
#include "services/services_bindings.h"
#include "update/update_bindings.h"
#include "util/util_bindings.h"

namespace hs {

namespace {
struct ExtraBindings {
  std::vector<BindingRegistrar> registrars;
};
}  // namespace

void AddBindings(BindingRegistrar registrar) {
  Runtime::Current().State<ExtraBindings>().registrars.push_back(std::move(registrar));
}

void RegisterShellBindings(script::ScriptDomain& d) {
  RegisterPlatformBindings(d);
  RegisterUtilBindings(d);
  RegisterIoBindings(d);
  RegisterNetBindings(d);
  RegisterAssetsBindings(d);
  RegisterUpdateBindings(d);
  RegisterServicesBindings(d);
  RegisterSdkBindings(d);
  RegisterMonoAdapterBindings(d);
  RegisterPointerAdapterBindings(d);
  RegisterAnimationEventAdapterBindings(d);
  d.Class<HotfixRuntimeManager>("HotfixRuntimeManager",
                                "The script host: loads the hotfix assembly and calls into it.")
      .StaticFunction("Dispose", &HotfixRuntimeManager::Dispose,
                      "Forgets the loaded hotfix assembly and its script domain: no further calls "
                      "reach the script.");
  for (auto& r : Runtime::Current().State<ExtraBindings>().registrars) r(d);
}

void RegisterJsonMapperBindings(script::ScriptDomain& d) {
  // The shell bindings hold them already; registered twice, every overload would be there twice.
  if (d.registry().FindClass(std::string_view("JsonData"))) return;
  RegisterJsonBindings(d);
}

void RegisterScriptApi(script::ScriptDomain& d) {
  RegisterDelegateTable(d);
  RegisterShellBindings(d);
  HotfixRuntimeManager::RegisterCrossBindingAdaptor(d);
  RegisterJsonMapperBindings(d);
}

}  // namespace hs
