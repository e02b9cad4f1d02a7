// The cross-binding adaptor of asynchronous state machines: a script async method waits on host
// tasks and is resumed by the host's machinery (AsyncTaskMethodBuilder).
#pragma once

#include <optional>
#include <string_view>
#include <typeindex>
#include <vector>

#include "hotfix/async_task_method_builder.h"
#include "hotfix/cross_binding_adaptor.h"
#include "platform/script/script_value.h"

namespace hs {

class IAsyncStateMachineAdapter : public CrossBindingAdaptor {
 public:
  static constexpr std::string_view kAsyncStateMachine = "IAsyncStateMachine";

  // Forwards the state machine's operations to the script object; each method is looked up once.
  class Adaptor : public IAsyncStateMachine, public CrossBindingAdaptorType {
   public:
    Adaptor() = default;
    Adaptor(script::ScriptDomain& domain, script::ScriptValue script);

    script::ScriptValue ILInstance() const override { return instance; }

    // The script's MoveNext (its result is ignored); nothing when it has none.
    void MoveNext() override;
    // The script's SetStateMachine(stateMachine); a machine made by an adaptor reaches the script
    // as the script object itself. Nothing when it has none.
    void SetStateMachine(std::shared_ptr<IAsyncStateMachine> stateMachine) override;

   private:
    std::optional<script::ScriptValue> Find(std::string_view name, int parameterCount);

    script::ScriptValue instance;
    script::ScriptDomain* appdomain = nullptr;
    std::optional<script::ScriptValue> m_moveNextMethod;
    bool m_moveNextMethodGot = false;
    std::optional<script::ScriptValue> m_setStateMachineMethod;
    bool m_setStateMachineMethodGot = false;
  };

  IAsyncStateMachineAdapter() = default;

  std::optional<HostType> BaseHostType() const override { return std::nullopt; }
  std::vector<HostType> BaseHostTypes() const override;
  std::type_index AdaptorType() const override { return typeid(Adaptor); }
  std::shared_ptr<CrossBindingAdaptorType> CreateHostInstance(
      script::ScriptDomain& appdomain, script::ScriptValue instance) override;

  // Also registers what scripts write async methods with: async(fn, ...), await(task) and the
  // builder they run on; and lets script async functions and their tasks go where host code takes
  // a Task<T>.
  void Register(script::ScriptDomain& domain) override;
};

}  // namespace hs
