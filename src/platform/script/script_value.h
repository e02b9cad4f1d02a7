// A host handle to one Lua value of a domain (a registry reference). Copies share the reference.
// The domain may be disposed while hosts still hold values: using such a value throws a
// ScriptError, destroying it does nothing. Main thread only.
#pragma once

#include <memory>
#include <string_view>

#include "platform/script/binding_registry.h"
#include "platform/script/script_error.h"

struct lua_State;

namespace hs::script {

namespace detail {

// What a call of a script value reads, for holders that keep it by value next to the value that
// owns it (script callbacks): a call then touches the holder and the domain, not the value's
// shared reference block.
struct CallTarget {
  DomainLife* life = nullptr;  // kept alive by the owning value; null for an empty value
  int ref = -2;                // LUA_NOREF

  // As ScriptValue::state().
  lua_State* state() const {
    if (!life) throw ScriptError("the script value is empty");
    if (!life->L) throw ScriptDisposedError("the script domain of this value has been disposed");
    return life->registry->callState();
  }
};

}  // namespace detail

enum class ScriptType { None, Nil, Boolean, Number, String, Table, Function, Userdata, Thread };

class ScriptValue {
 public:
  ScriptValue() = default;

  // References the value at `index` of L's stack (the stack is left as it was).
  static ScriptValue FromStack(lua_State* L, int index);

  // Holds a value of a live domain (nil counts) rather than nothing.
  bool valid() const { return ref_ != nullptr; }
  // Its domain still exists.
  bool alive() const;
  ScriptType type() const;
  bool IsNil() const;
  bool IsFunction() const { return type() == ScriptType::Function; }
  bool IsTable() const { return type() == ScriptType::Table; }

  // A field of a table value read without metamethods, or nil.
  ScriptValue RawGet(std::string_view key) const;

  // Pushes the value onto L, which must be a thread of the same domain.
  void Push(lua_State* L) const;

  // Calls the value with converted arguments; errors in Lua become ScriptError with the Lua
  // traceback. Defined in bind.h.
  template <class R = void, class... A>
  R Call(A&&... args) const;
  // The value converted to T (throws ScriptError when it does not convert). Defined in bind.h.
  template <class T>
  T As() const;

  // The state to call on: the thread of the binding call under way, else the domain's main
  // state. Throws a ScriptError when the domain is gone.
  lua_State* state() const;
  // The domain and reference of the value; valid as long as this value (or a copy) lives.
  detail::CallTarget target() const;

  // Same referenced Lua value (raw equality).
  friend bool operator==(const ScriptValue& a, const ScriptValue& b);

 private:
  struct Ref;
  std::shared_ptr<Ref> ref_;
};

}  // namespace hs::script
