// Holds the hotfix assembly and runs its methods: in the script interpreter (bytes given), or as a
// natively compiled module named "Hotfix" (development, no bytes). All members are class-level.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/content/native_module.h"
#include "platform/script/script_value.h"

namespace hs {

namespace script {
class ScriptDomain;
}  // namespace script

class NativeModule;

// An object of the hotfix assembly: a script value, or an instance of a native type.
using HotfixObject = std::variant<script::ScriptValue, NativeObject>;

class HotfixRuntimeManager {
 public:
  static constexpr std::string_view hotfixDllName = "Hotfix";

  // Loads the hotfix assembly and selects the path; the last Load decides.
  static void Load(const std::optional<std::vector<uint8_t>>& bytes);
  // Calls a class-level method; nothing happens before Load or after Dispose.
  static void InvokeStatic(std::string_view type, std::string_view methodName,
                           std::span<const std::any> p = {});
  // Creates an instance with its parameterless constructor and calls an instance method on it.
  static void Invoke(std::string_view type, std::string_view methodName,
                     std::span<const std::any> p = {});
  // Calls an instance method on a given script object (a script value, or a native instance).
  static void Invoke(std::string_view type, std::string_view methodName,
                     const HotfixObject& objClass, std::span<const std::any> p = {});
  // Forgets the loaded assembly and domain.
  static void Dispose();
  // The same, and releases the domain at once, so that nothing of the script can run from here
  // on. Only where no script call is on the stack (a job of the dispatcher).
  static void DisposeNow();

  // Finds the cross-binding adaptors of the shell's own module and registers them with `domain`.
  static void RegisterCrossBindingAdaptor(script::ScriptDomain& domain);

  // State, for the script bindings and tests.
  static bool loaded();
  static bool development();
  static std::shared_ptr<script::ScriptDomain> appdomain();

 private:
  static constexpr std::string_view coreDllName = "Core";
  static void InitializeHotfixRuntime();
  static void InitDelegates();
};

}  // namespace hs
