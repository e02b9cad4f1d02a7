/*
 * Registers the types of the "Core" module during static initialisation and gives access to the
 * module and to adaptor instances made from it. AsCrossBindingAdaptor goes through the view method
 * that CoreType adds to adaptor classes, so it needs no knowledge of the concrete class.
 */
#include "hotfix/core_module.h"

#include "hotfix/async_state_machine_adapter.h"
#include "hotfix/coroutine_adapter.h"
#include "hotfix/hotfix_helpers.h"
#include "hotfix/il_adapter_attribute.h"
#include "platform/core/runtime.h"

namespace hs {

namespace {

// Declaration order is the module's type order.
const NativeModuleRegistrar attributeType(std::string(kCoreModuleName),
                                          CoreType<ILAdapterAttribute>("ILAdapterAttribute"));
// The two adapter classes carry the attribute that the script host scans for; the attribute type
// and the helpers do not.
const NativeModuleRegistrar coroutineAdapterType(
    std::string(kCoreModuleName),
    CoreType<CoroutineAdapter>("CoroutineAdapter").Attribute(std::string(kILAdapterAttribute)));
const NativeModuleRegistrar asyncStateMachineAdapterType(
    std::string(kCoreModuleName), CoreType<IAsyncStateMachineAdapter>("IAsyncStateMachineAdapter")
                                      .Attribute(std::string(kILAdapterAttribute)));
const NativeModuleRegistrar hotfixRuntimeHelperType(
    std::string(kCoreModuleName), CoreType<HotfixRuntimeHelper>("HotfixRuntimeHelper"));
const NativeModuleRegistrar hotfixHelperType(std::string(kCoreModuleName),
                                             CoreType<HotfixHelper>("HotfixHelper"));

}  // namespace

std::shared_ptr<const NativeModule> LoadCoreModule(std::string_view name) {
  return Runtime::Current().nativeModules().LoadModule(std::string(name));
}

std::shared_ptr<CrossBindingAdaptor> AsCrossBindingAdaptor(const NativeObject& instance) {
  const NativeType* type = instance.GetType();
  if (!instance || !type) return nullptr;
  // Classes not derived from CrossBindingAdaptor get no view method from CoreType and end here as
  // "none".
  const NativeMethod* view = type->FindMethod(kAdaptorViewMethod);
  if (!view || view->isStatic) return nullptr;
  std::any raw = view->Invoke(instance.get(), {});
  // any_cast needs the exact type stored, which is why CoreType's lambda casts to
  // CrossBindingAdaptor* before returning.
  auto* adaptor = std::any_cast<CrossBindingAdaptor*>(raw);
  // Made by make_shared, so the adaptor shares the instance's ownership.
  return adaptor->shared_from_this();
}

}  // namespace hs
