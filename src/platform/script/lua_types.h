// The Lua type of each C++ type that crosses the binding layer, in the Lua language server's
// notation, as the converters treat it: what the reference and the editor stubs show. Classes,
// enumerations and callback types are named as they are registered, so the names are read from
// the registry when the reference is made, not when a binding is registered.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/inline_function.h"
#include "platform/core/shared_buffer.h"
#include "platform/core/task.h"
#include "platform/script/binding_registry.h"
#include "platform/script/converter.h"
#include "platform/script/script_value.h"

struct lua_State;

namespace hs::script {

template <class T>
struct Owned;

namespace detail {

template <class T>
struct LuaTypeOf;

template <class T>
std::string LuaType(const BindingRegistry& reg) {
  return LuaTypeOf<std::remove_cvref_t<T>>::get(reg);
}

// A nullable type: "T?" (a function type is put in parentheses first).
inline std::string Nullable(std::string t) {
  if (t.empty() || t.back() == '?' || t == "any") return t;
  if (t.starts_with("fun(")) return "(" + t + ")?";
  return t + "?";
}

// A registered class by its name, a registered callback type as a function, else "any".
std::string LuaClassName(const BindingRegistry& reg, std::type_index type);

template <class... A>
std::string LuaParams(const BindingRegistry& reg) {
  std::string out;
  int n = 0;
  [[maybe_unused]] auto add = [&](std::string type) {
    ++n;
    out += (n > 1 ? ", a" : "a") + std::to_string(n) + ": " + type;
  };
  (add(LuaType<A>(reg)), ...);
  return out;
}

template <class T>
struct LuaTypeOf {
  static std::string get(const BindingRegistry& reg) {
    if constexpr (std::is_void_v<T>)
      return "nil";
    else if constexpr (std::is_same_v<T, bool>)
      return "boolean";
    else if constexpr (std::is_enum_v<T>) {
      const std::string* name = reg.EnumName(typeid(T));
      return name ? *name : "integer";
    } else if constexpr (std::is_integral_v<T>)
      return "integer";
    else if constexpr (std::is_floating_point_v<T>)
      return "number";
    else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                       std::is_same_v<T, const char*> || std::is_same_v<T, char*> ||
                       std::is_same_v<T, SharedBuffer>)
      return "string";
    else if constexpr (std::is_same_v<T, ScriptValue> || std::is_same_v<T, std::any>)
      return "any";
    else if constexpr (std::is_same_v<T, TypeArg> || std::is_same_v<T, TableArg>)
      return "table";
    else if constexpr (std::is_same_v<T, std::exception_ptr>)
      return "string?";
    else if constexpr (std::is_same_v<T, Pushed>)
      return "...";
    else
      return LuaClassName(reg, typeid(T));
  }
};
template <>
struct LuaTypeOf<std::vector<uint8_t>> {
  static std::string get(const BindingRegistry&) { return "string"; }
};
template <>
struct LuaTypeOf<std::vector<std::byte>> {
  static std::string get(const BindingRegistry&) { return "string"; }
};
template <class T>
struct LuaTypeOf<std::optional<T>> {
  static std::string get(const BindingRegistry& reg) { return Nullable(LuaType<T>(reg)); }
};
template <class T, class A>
struct LuaTypeOf<std::vector<T, A>> {
  static std::string get(const BindingRegistry& reg) {
    std::string t = LuaType<T>(reg);
    return (t.find_first_of("?(") != std::string::npos ? "(" + t + ")" : t) + "[]";
  }
};
template <class K, class V, class C, class A>
struct LuaTypeOf<std::map<K, V, C, A>> {
  static std::string get(const BindingRegistry& reg) {
    return "table<" + LuaType<K>(reg) + ", " + LuaType<V>(reg) + ">";
  }
};
template <class K, class V, class H, class E, class A>
struct LuaTypeOf<std::unordered_map<K, V, H, E, A>> {
  static std::string get(const BindingRegistry& reg) {
    return "table<" + LuaType<K>(reg) + ", " + LuaType<V>(reg) + ">";
  }
};
template <class T>
struct LuaTypeOf<T*> {
  static std::string get(const BindingRegistry& reg) { return Nullable(LuaType<T>(reg)); }
};
template <class T>
struct LuaTypeOf<Ref<T>> {
  static std::string get(const BindingRegistry& reg) { return Nullable(LuaType<T>(reg)); }
};
template <class T>
struct LuaTypeOf<std::shared_ptr<T>> {
  static std::string get(const BindingRegistry& reg) {
    return Nullable(LuaType<std::remove_const_t<T>>(reg));
  }
};
template <class T>
struct LuaTypeOf<Owned<T>> {
  static std::string get(const BindingRegistry& reg) { return LuaType<T>(reg); }
};
template <class T>
struct LuaTypeOf<Task<T>> {
  static std::string get(const BindingRegistry& reg) {
    if constexpr (std::is_void_v<T>)
      return "Task";
    else
      return "Task<" + LuaType<T>(reg) + ">";
  }
};
template <class R, class... A>
struct LuaTypeOf<std::function<R(A...)>> {
  static std::string get(const BindingRegistry& reg) {
    std::string out = "fun(" + LuaParams<A...>(reg) + ")";
    if constexpr (!std::is_void_v<R>) out += ": " + LuaType<R>(reg);
    return out;
  }
};
template <class R, class... A, size_t N>
struct LuaTypeOf<InlineFunction<R(A...), N>> : LuaTypeOf<std::function<R(A...)>> {};

}  // namespace detail
}  // namespace hs::script
