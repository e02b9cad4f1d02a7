/*
 * Lets a script object act as a host IAsyncStateMachine. CreateHostInstance wraps the object in an
 * Adaptor, whose MoveNext and SetStateMachine forward to the script methods of the same name. Each
 * lookup goes through Find and its outcome is cached, a missing method included.
 */
#include "hotfix/async_state_machine_adapter.h"

#include <string>
#include <utility>

#include "hotfix/script_async.h"

namespace hs {

IAsyncStateMachineAdapter::Adaptor::Adaptor(script::ScriptDomain& domain,
                                            script::ScriptValue script)
    : instance(std::move(script)), appdomain(&domain) {}

std::optional<script::ScriptValue> IAsyncStateMachineAdapter::Adaptor::Find(std::string_view name,
                                                                            int parameterCount) {
  if (!appdomain || !instance.valid()) return std::nullopt;
  // Throwing here, rather than reporting no method, lets AsyncTaskMethodBuilder::Step complete the
  // task with an error instead of leaving it pending.
  if (!instance.alive())
    throw script::ScriptDisposedError("the script domain of this async method has been disposed");
  return appdomain->FindMethod(instance, name, parameterCount);
}

void IAsyncStateMachineAdapter::Adaptor::MoveNext() {
  if (!m_moveNextMethodGot) {
    m_moveNextMethod = Find("MoveNext", 0);
    // Set only after Find returns, so a lookup that throws is tried again on the next call.
    m_moveNextMethodGot = true;
  }
  if (m_moveNextMethod) m_moveNextMethod->Call<void>(instance);
}

void IAsyncStateMachineAdapter::Adaptor::SetStateMachine(
    std::shared_ptr<IAsyncStateMachine> stateMachine) {
  if (!m_setStateMachineMethodGot) {
    m_setStateMachineMethod = Find("SetStateMachine", 1);
    m_setStateMachineMethodGot = true;
  }
  if (!m_setStateMachineMethod) return;
  // A cast across to Adaptor's other base; an empty pointer gives null too and takes the else
  // branch.
  if (auto* adapted = dynamic_cast<CrossBindingAdaptorType*>(stateMachine.get()))
    m_setStateMachineMethod->Call<void>(instance, adapted->ILInstance());
  else
    m_setStateMachineMethod->Call<void>(instance, stateMachine);
}

std::vector<HostType> IAsyncStateMachineAdapter::BaseHostTypes() const {
  return {HostInterface<IAsyncStateMachine>(std::string(kAsyncStateMachine))};
}

std::shared_ptr<CrossBindingAdaptorType> IAsyncStateMachineAdapter::CreateHostInstance(
    script::ScriptDomain& appdomain, script::ScriptValue instance) {
  RequireScriptObject(instance, "a script state machine", "");
  return std::make_shared<Adaptor>(appdomain, std::move(instance));
}

void IAsyncStateMachineAdapter::Register(script::ScriptDomain& domain) {
  CrossBindingAdaptor::Register(domain);
  RegisterScriptAsync(domain);
}

}  // namespace hs
