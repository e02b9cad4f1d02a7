/*
 * Lets a script iterator be stepped by host code as an IEnumerator. CreateHostInstance wraps the
 * script object in an Adaptor, which finds each script method on first use and forwards the call.
 * Every operation first checks whether the script domain is gone, so that a routine can still be
 * stepped or disposed during teardown.
 */
#include "hotfix/coroutine_adapter.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "hotfix/script_async.h"
#include "hotfix/yield_value.h"

namespace hs {

namespace {

// The names a script gives explicit implementations of an interface's methods.
std::string Explicit(std::string_view interfaceName, std::string_view method) {
  // For example, "IDisposable" and "Dispose" give "IDisposable.Dispose".
  return std::string(interfaceName) + "." + std::string(method);
}

}  // namespace

CoroutineAdapter::Adaptor::Adaptor(script::ScriptDomain& domain, script::ScriptValue script)
    : instance(std::move(script)), appdomain(&domain) {}

bool CoroutineAdapter::Adaptor::Orphaned() const {
  // An adaptor without a script object is not orphaned; Find returns none for it, and MoveNext
  // then reports the end.
  return instance.valid() && !instance.alive();
}

std::optional<script::ScriptValue> CoroutineAdapter::Adaptor::Find(std::string_view name) {
  if (!appdomain || !instance.valid()) return std::nullopt;
  return appdomain->FindMethod(instance, name, 0);
}

bool CoroutineAdapter::Adaptor::MoveNext() {
  // This check comes before the cached method is used, since that method belongs to the same
  // domain.
  if (Orphaned()) return false;
  if (!m_moveNextMethodGot) {
    m_moveNextMethod = Find("MoveNext");
    m_moveNextMethodGot = true;
  }
  if (!m_moveNextMethod) return false;
  return m_moveNextMethod->Call<bool>(instance);
}

YieldInstruction CoroutineAdapter::Adaptor::Current() {
  if (Orphaned()) return {};
  if (!m_getCurrentMethodGot) {
    m_getCurrentMethod = Find("get_Current");
    // The plain name wins when a script defines both. The flag is set only after both lookups, so
    // a miss on the two names is remembered too.
    if (!m_getCurrentMethod)
      m_getCurrentMethod = Find(Explicit(kEnumeratorOfObject, "get_Current"));
    m_getCurrentMethodGot = true;
  }
  if (!m_getCurrentMethod) return {};
  // The result is converted through YieldValue, which turns what the script yielded into a
  // YieldInstruction.
  return m_getCurrentMethod->Call<YieldValue>(instance).value;
}

void CoroutineAdapter::Adaptor::Reset() {
  if (Orphaned()) return;
  if (!m_resetMethodGot) {
    m_resetMethod = Find("Reset");
    m_resetMethodGot = true;
  }
  if (m_resetMethod) m_resetMethod->Call<void>(instance);
}

void CoroutineAdapter::Adaptor::Dispose() {
  if (Orphaned()) return;
  if (!m_disposeMethodGot) {
    m_disposeMethod = Find("Dispose");
    if (!m_disposeMethod) m_disposeMethod = Find(Explicit(kDisposable, "Dispose"));
    m_disposeMethodGot = true;
  }
  if (m_disposeMethod) m_disposeMethod->Call<void>(instance);
}

std::vector<HostType> CoroutineAdapter::BaseHostTypes() const {
  // One host type is listed under three names, so a script object is accepted under whichever of
  // them is asked for.
  return {HostInterface<IEnumerator>(std::string(kEnumeratorOfObject)),
          HostInterface<IEnumerator>(std::string(kEnumerator)),
          HostInterface<IEnumerator>(std::string(kDisposable))};
}

std::shared_ptr<CrossBindingAdaptorType> CoroutineAdapter::CreateHostInstance(
    script::ScriptDomain& appdomain, script::ScriptValue instance) {
  // A bare function is a likely mistake here, so the hint names the wrapper to use.
  RequireScriptObject(instance, "a script iterator", "wrap a function with Coroutine(fn)");
  return std::make_shared<Adaptor>(appdomain, std::move(instance));
}

void CoroutineAdapter::Register(script::ScriptDomain& domain) {
  CrossBindingAdaptor::Register(domain);
  RegisterScriptRoutines(domain);
}

}  // namespace hs
