/*
 * Shared base of the adaptors: installs the host types they cover into a script domain and checks
 * the script objects they are given.
 */
#include "hotfix/cross_binding_adaptor.h"

#include <stdexcept>

namespace hs {

void CrossBindingAdaptor::Register(script::ScriptDomain& domain) {
  // Needs the adaptor to be owned by a shared_ptr already; otherwise shared_from_this throws.
  auto self = shared_from_this();
  std::vector<HostType> types = BaseHostTypes();
  // The single base type, if any, is installed ahead of the list.
  if (auto base = BaseHostType()) types.insert(types.begin(), *base);
  for (const auto& t : types)
    if (t.install) t.install(domain, self);
}

void CrossBindingAdaptor::RequireScriptObject(const script::ScriptValue& instance,
                                              std::string_view what, std::string_view hint) {
  auto t = instance.type();
  if (t == script::ScriptType::Table || t == script::ScriptType::Userdata) return;
  std::string message = std::string(what) + " must be a table with its methods";
  // The hint is added only for a function.
  if (t == script::ScriptType::Function && !hint.empty()) message += " (" + std::string(hint) + ")";
  throw std::invalid_argument(message);
}

}  // namespace hs
