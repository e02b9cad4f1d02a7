// The cross-binding adaptor of iterators: a script iterator (a routine that yields one value per
// step) goes where host code steps iterators, such as a component's routine runner.
#pragma once

#include <optional>
#include <string_view>
#include <typeindex>
#include <vector>

#include "hotfix/cross_binding_adaptor.h"
#include "platform/core/routine.h"
#include "platform/script/script_value.h"

namespace hs {

class CoroutineAdapter : public CrossBindingAdaptor {
 public:
  // The host interfaces covered, as scripts name them. The host's IEnumerator is all three.
  static constexpr std::string_view kEnumeratorOfObject = "IEnumerator<object>";
  static constexpr std::string_view kEnumerator = "IEnumerator";
  static constexpr std::string_view kDisposable = "IDisposable";

  // Forwards each operation of the iterator to the script object. Each method is looked up once,
  // on first use, and the outcome (found or not) is kept.
  class Adaptor : public IEnumerator, public CrossBindingAdaptorType {
   public:
    Adaptor() = default;
    Adaptor(script::ScriptDomain& domain, script::ScriptValue script);

    script::ScriptValue ILInstance() const override { return instance; }

    // The script's MoveNext, which must return a boolean; false when it has none. Once the
    // domain is disposed every operation does nothing and MoveNext returns false.
    bool MoveNext() override;
    // get_Current, else its explicit implementation "IEnumerator<object>.get_Current"; without
    // either, the next frame.
    YieldInstruction Current() override;
    // Nothing when the script has no Reset.
    void Reset() override;
    // Dispose, else "IDisposable.Dispose"; nothing without either.
    void Dispose() override;

   private:
    // Its script domain has been disposed: the routine is over, it ends quietly (the runner
    // disposes routines during teardown, where nothing may throw).
    bool Orphaned() const;
    // The method, or none.
    std::optional<script::ScriptValue> Find(std::string_view name);

    script::ScriptValue instance;
    script::ScriptDomain* appdomain = nullptr;
    std::optional<script::ScriptValue> m_moveNextMethod;
    bool m_moveNextMethodGot = false;
    std::optional<script::ScriptValue> m_resetMethod;
    bool m_resetMethodGot = false;
    std::optional<script::ScriptValue> m_getCurrentMethod;
    bool m_getCurrentMethodGot = false;
    std::optional<script::ScriptValue> m_disposeMethod;
    bool m_disposeMethodGot = false;
  };

  CoroutineAdapter() = default;

  std::optional<HostType> BaseHostType() const override { return std::nullopt; }
  std::vector<HostType> BaseHostTypes() const override;
  std::type_index AdaptorType() const override { return typeid(Adaptor); }
  std::shared_ptr<CrossBindingAdaptorType> CreateHostInstance(
      script::ScriptDomain& appdomain, script::ScriptValue instance) override;

  // Also registers what scripts write routines with: WaitForEndOfFrame, WaitForSeconds and
  // Coroutine(fn).
  void Register(script::ScriptDomain& domain) override;
};

}  // namespace hs
