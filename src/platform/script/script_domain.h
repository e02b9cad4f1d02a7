// One Lua 5.4 state running the hotfix assembly, with the safe standard libraries only, the
// binding layer's registries and the operations the script host manager needs: load an assembly,
// invoke a method by type and method name, instantiate a script type, the delegate registry.
//
// The registration templates (Class, Enum, delegates, boxed pushers) are defined in
// "platform/script/bind.h", the one header binding files include. Main thread only; a domain
// must not be destroyed from inside one of its own calls (release it from the dispatcher).
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/script/binding_registry.h"
#include "platform/script/delegate_registry.h"
#include "platform/script/script_error.h"
#include "platform/script/script_value.h"

struct lua_State;

namespace hs {
class Log;
}

namespace hs::script {

// A boxed argument of Invoke: bool, int, int64_t, float, double, std::string, const char*,
// engine objects (Ref<T>, shared_ptr<T>, T*) of registered classes, ScriptValue; an empty any
// is nil. More types through RegisterBoxedPusher<T>().
using Boxed = std::any;

template <class T>
class ClassBuilder;

// One named integer of an enumeration table: {"FollowSetting", 3} or {"A", MyEnum::A}.
struct EnumItem {
  EnumItem(std::string_view n, long long v) : name(n), value(v) {}
  template <class E>
  requires std::is_enum_v<E> EnumItem(std::string_view n, E v)
      : name(n), value(static_cast<long long>(v)) {}
  std::string_view name;
  long long value;
};

struct ScriptDomainOptions {
  Log* log = nullptr;                 // none: the current Runtime's log (standard error without)
  std::optional<bool> allowBytecode;  // none: RuntimeSettings::allowBytecode of the current Runtime
  std::optional<bool> checkStackBalance;  // none: on in debug builds
};

// The file a registration is written in. std::source_location would do, but the clang of the
// fuzzing build (14) lacks it with this standard library; the builtins are in both compilers.
struct SourceFile {
  const char* file = "";
  static constexpr SourceFile Current(const char* file = __builtin_FILE()) { return {file}; }
  constexpr const char* file_name() const { return file; }
};

class ScriptDomain {
 public:
  ScriptDomain();
  explicit ScriptDomain(ScriptDomainOptions options);
  ~ScriptDomain();
  ScriptDomain(const ScriptDomain&) = delete;
  ScriptDomain& operator=(const ScriptDomain&) = delete;

  // Loads and runs a chunk (text; precompiled only when allowed). Running it defines the script
  // types as global tables. Syntax and runtime errors throw ScriptError.
  void LoadAssembly(std::span<const std::byte> bytes, std::string chunkName);
  void LoadAssembly(std::string_view bytes, std::string chunkName);
  // Compiles a text chunk without running it (in a state of its own): none when it compiles,
  // else Lua's message ("name:4: unexpected symbol near 'end'", the chunk named "=name").
  static std::optional<std::string> Compile(std::string_view text, const std::string& chunkName);

  // Calls `methodName` of the script type at the dotted `typeName` with `instance` as self (or
  // none) and `args`. A missing type or method, or a declared parameter count that does not
  // match (self counts; a vararg function matches any count), means no call: returns false. An
  // error inside the method throws ScriptError with the Lua traceback. The result is discarded.
  bool Invoke(std::string_view typeName, std::string_view methodName, const ScriptValue* instance,
              std::span<const Boxed> args);

  // A new instance of a script type, made without constructor arguments: `T.new()` when the
  // type has a function `new` (`T:new()` when that function declares parameters); otherwise a
  // table whose metatable indexes T, on which `T.ctor(self)` runs when T has one. A missing type
  // throws ScriptError.
  ScriptValue Instantiate(std::string_view typeName);

  // The value at a dotted global path (nil when any part is missing).
  ScriptValue Global(std::string_view path);

  // The method `name` of a script object (a table or userdata; inherited through its metatable)
  // that takes `parameterCount` arguments besides self: a Lua function declaring
  // parameterCount + 1 parameters, a vararg function, or a host function. None when the object
  // has no such method. An error raised by the object's own __index throws ScriptError.
  std::optional<ScriptValue> FindMethod(const ScriptValue& instance, std::string_view name,
                                        int parameterCount);

  // Registration (defined in bind.h).
  // Each takes the summary of what it registers (Doc) for the reference of `hotshell api`; the
  // source location names the folder the reference lists it under.
  template <class T, class Base = void>
  ClassBuilder<T> Class(std::string_view name, Doc doc = {},
                        SourceFile where = SourceFile::Current());
  template <class E>
  void Enum(std::string_view name, std::initializer_list<EnumItem> items, Doc doc = {},
            SourceFile where = SourceFile::Current());
  // A function at a dotted global path: `d.Function("Utility.Now", &Now)`.
  template <class F>
  void Function(std::string_view path, F fn, Doc doc = {},
                SourceFile where = SourceFile::Current());

  // Delegate registry: signatures under which Lua functions cross into host code.
  template <class... A>
  void RegisterProcedure();  // std::function<void(A...)>
  template <class R, class... A>
  void RegisterFunction();  // std::function<R(A...)>
  // A named host callback type made from a Lua function: `convert` takes the generic callback
  // (a std::function) and returns the Named value.
  template <class Named, class F>
  void RegisterConvertor(F convert);
  const std::vector<DelegateEntry>& Delegates() const;

  // Invoke arguments of another boxed type.
  template <class T>
  void RegisterBoxedPusher();
  // Host values of type T made from script values that are not userdata (script iterators as
  // routines, script async functions as tasks): consulted by the converters of T.
  template <class T>
  void RegisterValueAdaptor(std::function<T(const ScriptValue&)> adaptor);

  // Stack balance checks of every binding call (on in debug builds; tests turn them on).
  void SetCheckStackBalance(bool on);
  int stackViolations() const;

  lua_State* state() const { return L_; }
  detail::BindingRegistry& registry() { return *registry_; }

 private:
  void OpenLibraries();

  lua_State* L_ = nullptr;
  std::shared_ptr<detail::DomainLife> life_;
  std::unique_ptr<detail::BindingRegistry> registry_;
};

}  // namespace hs::script
