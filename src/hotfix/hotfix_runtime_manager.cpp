#include "hotfix/hotfix_runtime_manager.h"

#include <stdexcept>

#include "hotfix/bindings.h"
#include "hotfix/core_module.h"
#include "hotfix/delegate_table.h"
#include "hotfix/il_adapter_attribute.h"
#include "platform/content/native_module.h"
#include "platform/core/dispatcher.h"
#include "platform/core/runtime.h"
#include "platform/script/script_domain.h"

namespace hs {

namespace {

struct HotfixState {
  bool loaded = false;
  bool development = false;
  std::shared_ptr<script::ScriptDomain> appdomain;
  std::shared_ptr<const NativeModule> assembly;
};

// The state is looked up through the current Runtime on each call instead of sitting in a static,
// so it belongs to that Runtime.
HotfixState& S() {
  return Runtime::Current().State<HotfixState>();
}

}  // namespace

void HotfixRuntimeManager::Load(const std::optional<std::vector<uint8_t>>& bytes) {
  auto& s = S();
  s.loaded = true;
  // Presence decides, not size: an empty byte vector still selects the script path, and just a
  // missing one selects the native module.
  s.development = !bytes.has_value();
  if (bytes) {
    if (!s.appdomain) s.appdomain = std::make_shared<script::ScriptDomain>();
    auto domain = s.appdomain;  // the script may dispose the manager while its chunk runs
    std::string_view chunk(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    domain->LoadAssembly(chunk, "App");
    InitializeHotfixRuntime();
  } else if (!s.assembly) {
    // A module kept from an earlier Load is reused; Dispose clears it, so the next Load without
    // bytes fetches it again.
    s.assembly = Runtime::Current().nativeModules().LoadModule(std::string(hotfixDllName));
  }
}

void HotfixRuntimeManager::InitializeHotfixRuntime() {
  auto domain = S().appdomain;
  InitDelegates();
  RegisterShellBindings(*domain);
  RegisterCrossBindingAdaptor(*domain);
  RegisterJsonMapperBindings(*domain);
}

void HotfixRuntimeManager::InitDelegates() {
  RegisterDelegateTable(*S().appdomain);
}

void HotfixRuntimeManager::RegisterCrossBindingAdaptor(script::ScriptDomain& domain) {
  auto core = LoadCoreModule(coreDllName);
  // Only a class's own marker counts; a marked class that is no adaptor is skipped.
  for (const NativeType* type : core->GetTypes()) {
    if (!type->HasAttribute(kILAdapterAttribute)) continue;
    // The instance is made before it is known to be an adaptor, so each marked class must be
    // creatable without arguments.
    if (auto adaptor = AsCrossBindingAdaptor(type->CreateInstance())) adaptor->Register(domain);
  }
}

void HotfixRuntimeManager::InvokeStatic(std::string_view type, std::string_view methodName,
                                        std::span<const std::any> p) {
  auto& s = S();
  if (!s.loaded) return;
  if (s.development) {
    s.assembly->GetType(type).InvokeStatic(methodName, p);
    return;
  }
  // The local copy shares ownership for the length of the call, because the called method may
  // reach Dispose, which empties the shared pointer in the state.
  auto domain = s.appdomain;
  domain->Invoke(type, methodName, nullptr, p);
}

void HotfixRuntimeManager::Invoke(std::string_view type, std::string_view methodName,
                                  std::span<const std::any> p) {
  auto& s = S();
  if (!s.loaded) return;
  if (s.development) {
    NativeObject instance = s.assembly->GetType(type).CreateInstance();
    instance.Invoke(methodName, p);
    return;
  }
  auto domain = s.appdomain;
  // A fresh instance serves this one call, so fields set by the method do not carry over to the
  // next Invoke.
  script::ScriptValue instance = domain->Instantiate(type);
  domain->Invoke(type, methodName, &instance, p);
}

// The object must fit the path chosen by Load: a non-empty NativeObject in development, a script
// value otherwise. The loaded check comes first, so a mismatched object throws only once something
// is loaded. The native path ignores `type`, while the script path passes it on.
void HotfixRuntimeManager::Invoke(std::string_view type, std::string_view methodName,
                                  const HotfixObject& objClass, std::span<const std::any> p) {
  auto& s = S();
  if (!s.loaded) return;
  if (s.development) {
    const auto* native = std::get_if<NativeObject>(&objClass);
    if (!native || !*native)
      throw std::invalid_argument("Invoke: the object is not an instance of a native type");
    native->Invoke(methodName, p);
    return;
  }
  const auto* value = std::get_if<script::ScriptValue>(&objClass);
  if (!value) throw std::invalid_argument("Invoke: the object is not a script value");
  auto domain = s.appdomain;
  domain->Invoke(type, methodName, value, p);
}

// Clearing the flag first turns later calls into no-ops. The domain is moved out of the state, so
// a Load that follows at once builds a new one even while the old one still awaits its release.
void HotfixRuntimeManager::Dispose() {
  auto& s = S();
  s.loaded = false;
  s.development = false;
  s.assembly.reset();
  // The script may ask for this from inside one of its own calls: the domain is released after
  // the current pass of the frame, when no Lua frame of it is running.
  if (auto domain = std::move(s.appdomain))
    Runtime::Current().dispatcher().Post(
        [domain = std::move(domain)]() mutable { domain.reset(); });
}

void HotfixRuntimeManager::DisposeNow() {
  auto& s = S();
  s.loaded = false;
  s.development = false;
  s.assembly.reset();
  s.appdomain.reset();
}

bool HotfixRuntimeManager::loaded() {
  return S().loaded;
}
bool HotfixRuntimeManager::development() {
  return S().development;
}
std::shared_ptr<script::ScriptDomain> HotfixRuntimeManager::appdomain() {
  return S().appdomain;
}

}  // namespace hs
