// The shell's own module, "Core": its types in declaration order, filled at static initialisation.
// The script host scans it for classes marked ILAdapterAttribute.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "hotfix/cross_binding_adaptor.h"
#include "platform/content/native_module.h"

namespace hs {

inline constexpr std::string_view kCoreModuleName = "Core";

// The name of the reflection method through which an instance of an adaptor class is seen as its
// adaptor base (the host's "is it a cross-binding adaptor" question).
inline constexpr std::string_view kAdaptorViewMethod = "get_CrossBindingAdaptor";

// A type of the module made with a parameterless constructor; adaptor classes can be seen as
// their base.
template <class T>
NativeType CoreType(std::string name) {
  NativeType type = NativeType::Of<T>(std::move(name));
  if constexpr (std::is_base_of_v<CrossBindingAdaptor, T>) {
    NativeMethod view;
    view.name = std::string(kAdaptorViewMethod);
    view.isStatic = false;
    view.parameterCount = 0;
    view.invoke = [](void* instance, NativeArgs) -> std::any {
      return static_cast<CrossBindingAdaptor*>(static_cast<T*>(instance));
    };
    type.Method(std::move(view));
  }
  return type;
}

// The module of that name as the current runtime sees it (the built-in types first). Referencing
// this keeps the module's registrations in the program.
std::shared_ptr<const NativeModule> LoadCoreModule(std::string_view name = kCoreModuleName);

// The instance as a cross-binding adaptor, or none when its class is not one.
std::shared_ptr<CrossBindingAdaptor> AsCrossBindingAdaptor(const NativeObject& instance);

}  // namespace hs
