// Cross-binding adaptors: how a script object reaches host code that expects a host interface. An
// adaptor names the host interfaces it covers and makes, for a script object, a host object that
// implements them by forwarding every call into the script. Registered with a script domain, it
// lets script objects pass wherever host parameters of those interfaces are taken.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/script/bind.h"

namespace hs {

class CrossBindingAdaptor;

// A host type that an adaptor covers: its name as scripts see it (explicitly implemented script
// methods are named after it: "IDisposable.Dispose") and the C++ interface that implements it.
struct HostType {
  using Install = void (*)(script::ScriptDomain& domain, std::shared_ptr<CrossBindingAdaptor>);

  std::string name;
  std::type_index type;
  Install install = nullptr;  // lets script values reach host parameters of `type`
};

// The host object an adaptor makes for a script object.
class CrossBindingAdaptorType {
 public:
  virtual ~CrossBindingAdaptorType() = default;
  // The script object it forwards to.
  virtual script::ScriptValue ILInstance() const = 0;
};

class CrossBindingAdaptor : public std::enable_shared_from_this<CrossBindingAdaptor> {
 public:
  virtual ~CrossBindingAdaptor() = default;

  // The one host base class covered, if any.
  virtual std::optional<HostType> BaseHostType() const = 0;
  // The host interfaces covered, in order.
  virtual std::vector<HostType> BaseHostTypes() const = 0;
  // The forwarding class.
  virtual std::type_index AdaptorType() const = 0;
  virtual std::shared_ptr<CrossBindingAdaptorType> CreateHostInstance(
      script::ScriptDomain& appdomain, script::ScriptValue instance) = 0;

  // Makes script objects reach host parameters of every covered type through CreateHostInstance.
  // Adaptors that come with script-side helpers register those too.
  virtual void Register(script::ScriptDomain& domain);

 protected:
  // Script objects are tables (or userdata); anything else is refused with `what` and `hint` named.
  static void RequireScriptObject(const script::ScriptValue& instance, std::string_view what,
                                  std::string_view hint);
};

// A covered interface I: a script value taken where std::shared_ptr<I> is expected becomes the
// adaptor's host instance for it.
template <class I>
HostType HostInterface(std::string name) {
  HostType::Install install = [](script::ScriptDomain& domain,
                                 std::shared_ptr<CrossBindingAdaptor> adaptor) {
    script::ScriptDomain* d = &domain;  // the adaptor lives in this domain's registry
    domain.RegisterValueAdaptor<std::shared_ptr<I>>(
        [d, adaptor = std::move(adaptor)](const script::ScriptValue& value) {
          auto host = std::dynamic_pointer_cast<I>(adaptor->CreateHostInstance(*d, value));
          if (!host)
            throw std::logic_error("the cross-binding adaptor made no " +
                                   script::detail::TypeName<I>());
          return host;
        });
  };
  return HostType{std::move(name), typeid(I), install};
}

}  // namespace hs
