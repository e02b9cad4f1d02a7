#include "platform/native/native_bindings.h"

#include <any>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/native/native_bridge.h"
#include "platform/script/bind.h"

namespace hs {
namespace {

struct NativeClassTag {};

// Script values as native arguments: integers in the 32-bit range, booleans and strings.
std::vector<NativeArg> Args(const std::optional<std::vector<std::any>>& values) {
  std::vector<NativeArg> out;
  if (!values) return out;
  for (std::size_t i = 0; i < values->size(); ++i) {
    const std::any& v = (*values)[i];
    if (auto* n = std::any_cast<int64_t>(&v); n && *n >= INT32_MIN && *n <= INT32_MAX)
      out.emplace_back(static_cast<std::int32_t>(*n));
    else if (auto* b = std::any_cast<bool>(&v))
      out.emplace_back(*b);
    else if (auto* s = std::any_cast<std::string>(&v))
      out.emplace_back(*s);
    else
      throw std::invalid_argument("native argument " + std::to_string(i + 1) +
                                  ": a 32-bit integer, a boolean or a string expected");
  }
  return out;
}

}  // namespace

void RegisterNativeBindings(script::ScriptDomain& d) {
  d.Class<NativeClassTag>("NativeClass",
                          "Classes of the native platform (Java on a device) reached through the "
                          "native-object bridge.")
      .StaticFunction("GetStatic",
                      [](std::string className, std::string field) {
                        return NativeBridge::Current().GetStaticObject(className, field);
                      },
                      {"The object held by the static field `field` of the native class "
                       "`className`; raises when the bridge has no such class or field.",
                       "className, field"});
  using Values = std::optional<std::vector<std::any>>;
  d.Class<NativeObject>(
       "NativeObject",
       "An object of the native platform; calls go through the native-object bridge.")
      .Method(
          "Call",
          [](NativeObject& o, std::string method, Values args) { o.CallVoid(method, Args(args)); },
          {"Calls the native method `method` with the values of the list `args` (numbers, "
           "booleans, texts), without a result; raises when the call fails.",
           "method, args"})
      .Method("CallBool",
              [](NativeObject& o, std::string method, Values args) {
                return o.CallBool(method, Args(args));
              },
              {"Calls the native method `method` with `args` and returns its boolean result; "
               "raises when the call fails.",
               "method, args"})
      .Method("CallString",
              [](NativeObject& o, std::string method, Values args) {
                return o.CallString(method, Args(args));
              },
              {"Calls the native method `method` with `args` and returns its text result; raises "
               "when the call fails.",
               "method, args"});
}

}  // namespace hs
