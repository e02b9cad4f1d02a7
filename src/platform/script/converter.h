// Type converters between C++ values and Lua values: Converter<T> with push, get and check.
// A specialisation must be visible wherever its type crosses, so the engine's value types
// (vectors, colours, rectangles: value_converter.h) are converted here. Unspecialised class types
// are registered classes (Class<T>).
//
// Rules every converter follows, because Lua errors are longjmps: get and check never raise a
// Lua error (no luaL_check*, no metamethods: raw access only); a bad value throws BadArgument,
// which the binding trampoline turns into a Lua error once the C++ frames are gone.
#pragma once

#include <lua.hpp>

#include <any>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/inline_function.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"
#include "platform/core/shared_buffer.h"
#include "platform/core/task.h"
#include "platform/script/binding_registry.h"
#include "platform/script/script_error.h"
#include "platform/script/script_value.h"
#include "platform/script/value_converter.h"

namespace hs::script {

template <class T, class Enable = void>
struct Converter;

// A bad argument of a binding: `index` is the Lua stack index, `text` what is wrong with it
// ("string expected, got nil"). The trampoline adds the argument number and function name.
struct BadArgument : std::runtime_error {
  BadArgument(int index_, std::string text_)
      : std::runtime_error(text_), index(index_), text(std::move(text_)) {}
  int index;
  std::string text;
};

// A class argument the binding asked for: the generic (type) argument of generic operations,
// passed by the script as the class's global table: `Loader.LoadAsset(TextAsset, "App", nil)`.
struct TypeArg {
  const detail::ClassInfo* info = nullptr;
  template <class T>
  bool Is() const {
    return info && info->typeId == detail::TypeId<T>();
  }
  // True when the class is T or derives from it.
  template <class T>
  bool IsA() const;
  std::string_view name() const { return info ? std::string_view(info->name) : ""; }
};

// A table argument that the binding fills in place (`FileHelper.GetFileName(path, list)`).
// Valid during the call only.
struct TableArg {
  lua_State* L = nullptr;
  int index = 0;
  size_t size() const { return lua_rawlen(L, index); }
  template <class T>
  void Append(const T& value) const;
};

// Returned by a binding that pushed its results itself (through a lua_State* parameter, which
// receives the calling state and takes no Lua argument): how many it pushed.
struct Pushed {
  int count = 0;
};

namespace detail {

inline BindingRegistry& RegistryOf(lua_State* L) {
  return **static_cast<BindingRegistry**>(lua_getextraspace(L));
}

std::string Demangle(const std::type_info& type);
// "number", "nil", "no value", or the class name of one of our userdata.
std::string TypeNameAt(lua_State* L, int index);
[[noreturn]] void ThrowTypeError(lua_State* L, int index, std::string_view expected);
[[noreturn]] void ThrowNotRegistered(const std::type_info& type);

ObjectBox* ToObjectBox(lua_State* L, int index);
template <class B>
B* ToBox(lua_State* L, int index, BoxKind kind) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < sizeof(B)) return nullptr;
  auto* b = static_cast<B*>(lua_touserdata(L, index));
  return b->kind == kind ? b : nullptr;
}

struct ClassRef {
  void* ptr = nullptr;
  ObjectBox* box = nullptr;  // none for a value type (the pointer is into the userdata)
};
// The pointer (typed as `cls`) held by the userdata at `index`. Nil, none and (when nullable)
// destroyed objects give a null pointer; anything else that is not `cls` throws BadArgument.
ClassRef ToClass(lua_State* L, int index, const ClassInfo& cls, bool nullable);
bool IsClassValue(lua_State* L, int index, const ClassInfo& cls);
// The owner of a box's object, to make a shared_ptr from: strong, or the locked weak handle.
std::shared_ptr<void> OwnerOf(const ObjectBox& box);

// Pushes the one userdata of this host object (made on first push). Engine objects (`object`
// set) are held weakly unless `strong` is given; records are held by `strong`.
void PushClassValue(lua_State* L, const ClassInfo& cls, void* ptr, Object* object,
                    std::shared_ptr<void> strong);

void PushTask(lua_State* L, std::shared_ptr<TaskStateBase> state,
              void (*pushResult)(lua_State*, TaskStateBase&), const std::type_info& valueType);
// Pushes a host callable as a Lua function (a closure over a userdata that owns it); `target`
// is the std::function of type `type` inside it, handed back when the function crosses back.
void PushHostFunction(lua_State* L, std::unique_ptr<BindingFunction> fn, const std::type_info& type,
                      const void* target);
const HostFunctionBox* ToHostFunction(lua_State* L, int index);

template <class T>
const ClassInfo& RequireClass(lua_State* L) {
  if (auto* c = RegistryOf(L).FindClass(TypeId<T>())) return *c;
  ThrowNotRegistered(typeid(T));
}
template <class T>
const ClassInfo* FindClassOf(lua_State* L) {
  return RegistryOf(L).FindClass(TypeId<T>());
}

template <class T>
constexpr bool kIsEngineObject = std::is_base_of_v<Object, T>;

// A class declared at run time for an engine object type (a component kind without a binding of
// its own) holds its pointers in its own form: they cross through the Object.
template <class T>
const ClassInfo* RuntimeClassOf(lua_State* L) {
  if constexpr (kIsEngineObject<T>) {
    const ClassInfo* c = RegistryOf(L).FindClass(std::type_index(typeid(T)));
    return c && c->toObject && c->fromObject ? c : nullptr;
  } else {
    return nullptr;
  }
}
template <class T>
T* FromRuntimeClass(const ClassInfo& cls, void* ptr) {
  return ptr ? dynamic_cast<T*>(cls.toObject(ptr)) : nullptr;
}

template <class T>
void PushPointer(lua_State* L, T* p) {
  if (!p) {
    lua_pushnil(L);
    return;
  }
  static_assert(kIsEngineObject<T>,
                "records cross to Lua as std::shared_ptr<T> or by value, not as raw pointers");
  auto* object = static_cast<Object*>(p);
  if (const auto* cls = FindClassOf<T>(L)) return PushClassValue(L, *cls, p, object, nullptr);
  if (const auto* cls = RuntimeClassOf<T>(L))
    return PushClassValue(L, *cls, cls->fromObject(object), object, nullptr);
  ThrowNotRegistered(typeid(T));
}

template <class T>
void PushShared(lua_State* L, const std::shared_ptr<T>& p) {
  if (!p) {
    lua_pushnil(L);
    return;
  }
  using U = std::remove_const_t<T>;
  U* raw = const_cast<U*>(p.get());
  if constexpr (kIsEngineObject<U>)
    PushClassValue(L, RequireClass<U>(L), raw, raw, nullptr);
  else
    PushClassValue(L, RequireClass<U>(L), raw, nullptr, std::const_pointer_cast<U>(p));
}

// A class-typed argument: the object inside a userdata, or a value made for the call (a named
// callback from a convertor, an adapted value).
template <class T>
struct ClassArg {
  static constexpr bool kStores = std::is_copy_constructible_v<T> && !std::is_abstract_v<T>;
  T* ptr = nullptr;
  std::conditional_t<kStores, std::optional<T>, std::monostate> temp;
  T& ref() {
    if constexpr (kStores)
      if (temp) return *temp;
    return *ptr;
  }
  operator T&() { return ref(); }
};

template <class>
struct IsClassArg : std::false_type {};
template <class T>
struct IsClassArg<ClassArg<T>> : std::true_type {};

// The argument at `index` as a T value.
template <class T>
T ValueOf(lua_State* L, int index) {
  decltype(auto) v = Converter<T>::get(L, index);
  if constexpr (IsClassArg<std::remove_cvref_t<decltype(v)>>::value)
    return v.ref();
  else
    return v;
}

template <class T>
bool Check(lua_State* L, int index) {
  return Converter<T>::check(L, index);
}

template <class T>
void Push(lua_State* L, T&& value) {
  Converter<std::remove_cvref_t<T>>::push(L, std::forward<T>(value));
}

// Readable C++-ish type names for signatures and messages.
template <class T>
struct TypeNameOf {
  static std::string get() {
    if constexpr (std::is_void_v<T>)
      return "void";
    else if constexpr (std::is_same_v<T, bool>)
      return "bool";
    else if constexpr (std::is_same_v<T, char>)
      return "char";
    else if constexpr (std::is_same_v<T, int>)
      return "int";
    else if constexpr (std::is_integral_v<T>)
      return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
    else if constexpr (std::is_same_v<T, float>)
      return "float";
    else if constexpr (std::is_same_v<T, double>)
      return "double";
    else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                       std::is_same_v<T, const char*>)
      return "string";
    else if constexpr (std::is_same_v<T, std::any>)
      return "object";
    else if constexpr (std::is_same_v<T, std::exception_ptr>)
      return "error";
    else
      return Demangle(typeid(T));
  }
};
template <class T>
std::string TypeName() {
  return TypeNameOf<std::remove_cvref_t<T>>::get();
}
template <class T>
struct TypeNameOf<T*> {
  static std::string get() { return TypeName<T>() + "*"; }
};
template <class T>
struct TypeNameOf<std::vector<T>> {
  static std::string get() { return "vector<" + TypeName<T>() + ">"; }
};
template <class T>
struct TypeNameOf<std::optional<T>> {
  static std::string get() { return "optional<" + TypeName<T>() + ">"; }
};
template <class K, class V>
struct TypeNameOf<std::map<K, V>> {
  static std::string get() { return "map<" + TypeName<K>() + ", " + TypeName<V>() + ">"; }
};
template <class K, class V>
struct TypeNameOf<std::unordered_map<K, V>> {
  static std::string get() { return "map<" + TypeName<K>() + ", " + TypeName<V>() + ">"; }
};
template <class T>
struct TypeNameOf<Ref<T>> {
  static std::string get() { return TypeName<T>(); }
};
template <class T>
struct TypeNameOf<std::shared_ptr<T>> {
  static std::string get() { return TypeName<T>(); }
};
template <class T>
struct TypeNameOf<Task<T>> {
  static std::string get() { return "Task<" + TypeName<T>() + ">"; }
};
template <class... A>
std::string ParameterList() {
  std::string out;
  ((out += (out.empty() ? "" : ", ") + TypeName<A>()), ...);
  return out;
}
template <class R, class... A>
struct TypeNameOf<std::function<R(A...)>> {
  static std::string get() { return TypeName<R>() + "(" + ParameterList<A...>() + ")"; }
};

template <class T>
struct IsStdFunction : std::false_type {};
template <class R, class... A>
struct IsStdFunction<std::function<R(A...)>> : std::true_type {};

template <class T>
void PushTaskResult(lua_State* L, TaskStateBase& state) {
  if constexpr (std::is_void_v<T>) {
    static_cast<TaskState<void>&>(state).Value();
    lua_pushnil(L);
  } else {
    Push(L, static_cast<TaskState<T>&>(state).Value());
  }
}

// A host function, wrapped for Lua; `target` receives the address of the stored callable.
// Defined with the binding templates.
template <class F>
std::unique_ptr<BindingFunction> MakeFunctionBinding(std::string name, F fn,
                                                     const void** target = nullptr);

// A host callback of type Fn (a std::function) that calls the Lua function `f`.
template <class Fn>
Fn DelegateFrom(ScriptValue f);

template <class Fn>
const Fn* FindAdaptor(lua_State* L, std::type_index type) {
  const std::any* a = RegistryOf(L).FindAdaptor(type);
  return a ? std::any_cast<Fn>(a) : nullptr;
}

}  // namespace detail

// ---- Scalars --------------------------------------------------------------------------------

template <>
struct Converter<bool> {
  static void push(lua_State* L, bool v) { lua_pushboolean(L, v); }
  static bool get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TBOOLEAN) detail::ThrowTypeError(L, i, "boolean");
    return lua_toboolean(L, i) != 0;
  }
  static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
};

// Integers are Lua integers (64-bit); a float with an integral value is accepted.
template <class T>
struct Converter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
  static T get(lua_State* L, int i) {
    int isnum = 0;
    lua_Integer n = lua_tointegerx(L, i, &isnum);
    if (!isnum || lua_type(L, i) != LUA_TNUMBER) {
      if (lua_type(L, i) == LUA_TNUMBER)
        throw BadArgument(i, "number has no integer representation");
      detail::ThrowTypeError(L, i, "number");
    }
    // 64-bit unsigned values wrap, as Lua's own integer conversions do.
    if constexpr (sizeof(T) < sizeof(lua_Integer)) {
      if (n < static_cast<lua_Integer>(std::numeric_limits<T>::min()) ||
          n > static_cast<lua_Integer>(std::numeric_limits<T>::max()))
        throw BadArgument(i, "value out of range for " + detail::TypeName<T>());
    }
    return static_cast<T>(n);
  }
  static bool check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TNUMBER) return false;
    int isnum = 0;
    lua_tointegerx(L, i, &isnum);
    return isnum != 0;
  }
};

template <class T>
struct Converter<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  static T get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TNUMBER) detail::ThrowTypeError(L, i, "number");
    return static_cast<T>(lua_tonumber(L, i));
  }
  static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
};

// Enumerations are integers.
template <class T>
struct Converter<T, std::enable_if_t<std::is_enum_v<T>>> {
  using U = std::underlying_type_t<T>;
  static void push(lua_State* L, T v) { Converter<U>::push(L, static_cast<U>(v)); }
  static T get(lua_State* L, int i) { return static_cast<T>(Converter<U>::get(L, i)); }
  static bool check(lua_State* L, int i) { return Converter<U>::check(L, i); }
};

template <>
struct Converter<std::nullptr_t> {
  static void push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
  static std::nullptr_t get(lua_State*, int) { return nullptr; }
  static bool check(lua_State* L, int i) { return lua_isnoneornil(L, i); }
};

// ---- Text and bytes: Lua strings are byte strings -------------------------------------------

template <>
struct Converter<std::string_view> {
  static void push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
  // Valid while the argument stays on the stack, which covers the whole call.
  static std::string_view get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TSTRING) detail::ThrowTypeError(L, i, "string");
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return {s, n};
  }
  static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
};

template <>
struct Converter<std::string> {
  static void push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
  static std::string get(lua_State* L, int i) {
    return std::string(Converter<std::string_view>::get(L, i));
  }
  static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
};

template <>
struct Converter<const char*> {
  static void push(lua_State* L, const char* v) {
    if (v)
      lua_pushstring(L, v);
    else
      lua_pushnil(L);
  }
  static const char* get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    return Converter<std::string_view>::get(L, i).data();
  }
  static bool check(lua_State* L, int i) {
    return lua_isnoneornil(L, i) || lua_type(L, i) == LUA_TSTRING;
  }
};
template <>
struct Converter<char*> : Converter<const char*> {};

template <class B>
struct ByteArrayConverter {
  static void push(lua_State* L, const std::vector<B>& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
  static std::vector<B> get(lua_State* L, int i) {
    auto s = Converter<std::string_view>::get(L, i);
    const auto* p = reinterpret_cast<const B*>(s.data());
    return std::vector<B>(p, p + s.size());
  }
  static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
};
template <>
struct Converter<std::vector<uint8_t>> : ByteArrayConverter<uint8_t> {};
template <>
struct Converter<SharedBuffer> {
  static void push(lua_State* L, const SharedBuffer& v) {
    Converter<std::string_view>::push(L, v.view());
  }
  static SharedBuffer get(lua_State* L, int i) {
    return SharedBuffer(Converter<std::string_view>::get(L, i));
  }
  static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
};
template <>
struct Converter<std::vector<std::byte>> : ByteArrayConverter<std::byte> {};

// ---- Containers -----------------------------------------------------------------------------

template <class T>
struct Converter<std::optional<T>> {
  static void push(lua_State* L, const std::optional<T>& v) {
    if (v)
      detail::Push(L, *v);
    else
      lua_pushnil(L);
  }
  static std::optional<T> get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return std::nullopt;
    return std::optional<T>(detail::ValueOf<T>(L, i));
  }
  static bool check(lua_State* L, int i) {
    return lua_isnoneornil(L, i) || Converter<T>::check(L, i);
  }
};

namespace detail {
// Converts the element on top of the stack, naming it in a conversion error.
template <class T, class Key>
T ElementOf(lua_State* L, int table, const Key& key) {
  try {
    return ValueOf<T>(L, -1);
  } catch (const BadArgument& e) {
    std::string where;
    if constexpr (std::is_arithmetic_v<Key>)
      where = std::to_string(key);
    else
      where = std::string(key);
    throw BadArgument(table, "element [" + where + "]: " + e.text);
  }
}
template <class K>
void PushKey(lua_State* L, const K& k) {
  if constexpr (std::is_floating_point_v<K>)
    if (std::isnan(k)) throw std::runtime_error("a NaN cannot be a Lua table key");
  Push(L, k);
}
}  // namespace detail

// Arrays are 1-based tables.
template <class T, class A>
struct Converter<std::vector<T, A>> {
  static void push(lua_State* L, const std::vector<T, A>& v) {
    lua_createtable(L, static_cast<int>(std::min<size_t>(v.size(), INT32_MAX)), 0);
    lua_Integer n = 0;
    for (const auto& e : v) {
      detail::Push(L, static_cast<const T&>(e));
      lua_rawseti(L, -2, ++n);
    }
  }
  static std::vector<T, A> get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TTABLE) detail::ThrowTypeError(L, i, "table");
    i = lua_absindex(L, i);
    auto n = static_cast<lua_Integer>(lua_rawlen(L, i));
    std::vector<T, A> out;
    out.reserve(static_cast<size_t>(n));
    for (lua_Integer k = 1; k <= n; ++k) {
      lua_rawgeti(L, i, k);
      out.push_back(detail::ElementOf<T>(L, i, k));
      lua_pop(L, 1);
    }
    return out;
  }
  static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
};

template <class M>
struct MapConverter {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static void push(lua_State* L, const M& m) {
    lua_createtable(L, 0, static_cast<int>(std::min<size_t>(m.size(), INT32_MAX)));
    for (const auto& [k, v] : m) {
      detail::PushKey(L, k);
      detail::Push(L, v);
      lua_rawset(L, -3);
    }
  }
  static M get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TTABLE) detail::ThrowTypeError(L, i, "table");
    i = lua_absindex(L, i);
    M out;
    lua_pushnil(L);
    while (lua_next(L, i) != 0) {
      // Keys are converted from a copy: converting in place would confuse lua_next.
      lua_pushvalue(L, -2);
      K key = detail::ElementOf<K>(L, i, std::string("key"));
      lua_pop(L, 1);
      out.emplace(std::move(key), detail::ElementOf<V>(L, i, std::string("value")));
      lua_pop(L, 1);
    }
    return out;
  }
  static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
};
template <class K, class V, class C, class A>
struct Converter<std::map<K, V, C, A>> : MapConverter<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Converter<std::unordered_map<K, V, H, E, A>>
    : MapConverter<std::unordered_map<K, V, H, E, A>> {};

// ---- Engine value types ---------------------------------------------------------------------

// Copied in and out: a parameter gets its own copy, a result is a new Lua value.
template <class T>
struct Converter<T, std::enable_if_t<detail::kIsValueType<T>>> {
  static void push(lua_State* L, const T& v) {
    detail::PushValueAs(L, detail::RequireClass<T>(L), v);
  }
  static T get(lua_State* L, int i) {
    if (T* p = detail::ToValue<T>(L, i)) return *p;
    const auto* cls = detail::FindClassOf<T>(L);
    detail::ThrowTypeError(L, i, cls ? std::string_view(cls->name) : "value");
  }
  static bool check(lua_State* L, int i) { return detail::ToValue<T>(L, i) != nullptr; }
};

// ---- Engine objects and records -------------------------------------------------------------

// Registered classes by value or reference: engine objects (derived from hs::Object) push as
// their one userdata; records (plain structs) push as a userdata holding a copy. A Lua function
// passed where a named callback type is expected goes through its registered convertor.
template <class T, class Enable>
struct Converter {
  static_assert(std::is_class_v<T>, "no script converter for this type");
  static void push(lua_State* L, const T& v) {
    if constexpr (detail::kIsEngineObject<T>)
      detail::PushPointer(L, const_cast<T*>(&v));
    else if constexpr (std::is_copy_constructible_v<T>)
      detail::PushShared(L, std::make_shared<T>(v));
    else
      static_assert(std::is_copy_constructible_v<T>, "this record cannot be copied to Lua");
  }
  static void push(lua_State* L,
                   T&& v) requires(!detail::kIsEngineObject<T> && std::is_move_constructible_v<T>) {
    detail::PushShared(L, std::make_shared<T>(std::move(v)));
  }
  static detail::ClassArg<T> get(lua_State* L, int i) {
    detail::ClassArg<T> out;
    if (lua_type(L, i) == LUA_TUSERDATA || !ConvertsFrom(L, i)) {
      const auto* cls = detail::FindClassOf<T>(L);
      if (!cls) {
        if (lua_type(L, i) == LUA_TFUNCTION)
          throw BadArgument(i, "no delegate convertor registered for " + detail::TypeName<T>());
        detail::ThrowNotRegistered(typeid(T));
      }
      auto r = detail::ToClass(L, i, *cls, false);
      out.ptr = static_cast<T*>(r.ptr);
      return out;
    }
    if constexpr (detail::ClassArg<T>::kStores) {
      ScriptValue value = ScriptValue::FromStack(L, i);
      if (lua_type(L, i) == LUA_TFUNCTION)
        if (auto* c = detail::RegistryOf(L).delegates().FindConvertor(typeid(T))) {
          out.temp.emplace(std::any_cast<T>((*c)(value)));
          return out;
        }
      if (auto* a = detail::FindAdaptor<std::function<T(const ScriptValue&)>>(L, typeid(T)))
        out.temp.emplace((*a)(value));
    }
    return out;
  }
  static bool check(lua_State* L, int i) {
    if (lua_type(L, i) == LUA_TUSERDATA) {
      const auto* cls = detail::FindClassOf<T>(L);
      return cls && detail::IsClassValue(L, i, *cls);
    }
    return ConvertsFrom(L, i);
  }

 private:
  // A non-userdata value this type is made from: a function with a convertor, or an adapted value.
  static bool ConvertsFrom(lua_State* L, int i) {
    if constexpr (detail::ClassArg<T>::kStores) {
      if (lua_type(L, i) == LUA_TFUNCTION &&
          detail::RegistryOf(L).delegates().FindConvertor(typeid(T)))
        return true;
      return !lua_isnoneornil(L, i) && detail::RegistryOf(L).FindAdaptor(typeid(T));
    } else {
      return false;
    }
  }
};

template <class T>
struct Converter<T*, std::enable_if_t<std::is_class_v<T>>> {
  using U = std::remove_const_t<T>;
  static void push(lua_State* L, T* p) { detail::PushPointer(L, const_cast<U*>(p)); }
  // Nil and destroyed engine objects read as null.
  static T* get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    if (detail::FindClassOf<U>(L) == nullptr)
      if (const auto* cls = detail::RuntimeClassOf<U>(L))
        return detail::FromRuntimeClass<U>(*cls, detail::ToClass(L, i, *cls, true).ptr);
    return static_cast<T*>(detail::ToClass(L, i, detail::RequireClass<U>(L), true).ptr);
  }
  static bool check(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return true;
    const auto* cls = detail::FindClassOf<U>(L);
    if (!cls) cls = detail::RuntimeClassOf<U>(L);
    return cls && detail::IsClassValue(L, i, *cls);
  }
};

template <class T>
struct Converter<Ref<T>> {
  static void push(lua_State* L, const Ref<T>& r) { detail::PushPointer(L, r.get()); }
  static Ref<T> get(lua_State* L, int i) { return Ref<T>(Converter<T*>::get(L, i)); }
  static bool check(lua_State* L, int i) { return Converter<T*>::check(L, i); }
};

template <class T>
struct Converter<std::shared_ptr<T>> {
  using U = std::remove_const_t<T>;
  static void push(lua_State* L, const std::shared_ptr<T>& p) { detail::PushShared(L, p); }
  static std::shared_ptr<T> get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    if (lua_type(L, i) != LUA_TUSERDATA)
      if (auto* a = detail::FindAdaptor<std::function<std::shared_ptr<T>(const ScriptValue&)>>(
              L, typeid(std::shared_ptr<T>)))
        return (*a)(ScriptValue::FromStack(L, i));
    auto r = detail::ToClass(L, i, detail::RequireClass<U>(L), true);
    if (!r.ptr) return nullptr;
    if constexpr (detail::kIsValueType<U>) return std::make_shared<U>(*static_cast<T*>(r.ptr));
    return std::shared_ptr<T>(detail::OwnerOf(*r.box), static_cast<T*>(r.ptr));
  }
  static bool check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TUSERDATA && !lua_isnoneornil(L, i))
      return detail::RegistryOf(L).FindAdaptor(typeid(std::shared_ptr<T>)) != nullptr;
    return Converter<T*>::check(L, i);
  }
};

// Ownership handed to Lua: the userdata keeps the object alive. Script constructors return it, so
// an engine object made by `T.new()` lives as long as the script holds it.
template <class T>
struct Owned {
  std::shared_ptr<T> value;
};
template <class T>
struct Converter<Owned<T>> {
  static void push(lua_State* L, const Owned<T>& o) {
    if (!o.value) {
      lua_pushnil(L);
      return;
    }
    T* raw = o.value.get();
    if constexpr (detail::kIsEngineObject<T>)
      detail::PushClassValue(L, detail::RequireClass<T>(L), raw, raw, o.value);
    else
      detail::PushClassValue(L, detail::RequireClass<T>(L), raw, nullptr, o.value);
  }
};

// ---- Tasks ----------------------------------------------------------------------------------

// Tasks are userdata with IsCompleted, IsFaulted, Result, Exception and ContinueWith(fn).
template <class T>
struct Converter<Task<T>> {
  static void push(lua_State* L, const Task<T>& t) {
    if (!t.valid()) {
      lua_pushnil(L);
      return;
    }
    detail::PushTask(L, t.state(), &detail::PushTaskResult<T>, typeid(T));
  }
  static Task<T> get(lua_State* L, int i) {
    if (auto* box = detail::ToBox<detail::TaskBox>(L, i, detail::BoxKind::Task)) {
      if (*box->valueType == typeid(T))
        return Task<T>(std::static_pointer_cast<TaskState<T>>(box->state));
      // A task of another value type may still convert (a script async method's task).
      if (auto* a =
              detail::FindAdaptor<std::function<Task<T>(const ScriptValue&)>>(L, typeid(Task<T>)))
        return (*a)(ScriptValue::FromStack(L, i));
      throw BadArgument(i, detail::TypeName<Task<T>>() + " expected, got a task of " +
                               detail::Demangle(*box->valueType));
    }
    if (!lua_isnoneornil(L, i))
      if (auto* a =
              detail::FindAdaptor<std::function<Task<T>(const ScriptValue&)>>(L, typeid(Task<T>)))
        return (*a)(ScriptValue::FromStack(L, i));
    detail::ThrowTypeError(L, i, "Task");
  }
  static bool check(lua_State* L, int i) {
    bool adapted = detail::RegistryOf(L).FindAdaptor(typeid(Task<T>)) != nullptr;
    if (auto* box = detail::ToBox<detail::TaskBox>(L, i, detail::BoxKind::Task))
      return *box->valueType == typeid(T) || adapted;
    return !lua_isnoneornil(L, i) && adapted;
  }
};

// ---- Script values and special arguments ----------------------------------------------------

// Any Lua value, kept by reference.
template <>
struct Converter<ScriptValue> {
  static void push(lua_State* L, const ScriptValue& v) {
    if (v.valid())
      v.Push(L);
    else
      lua_pushnil(L);
  }
  static ScriptValue get(lua_State* L, int i) { return ScriptValue::FromStack(L, i); }
  static bool check(lua_State*, int) { return true; }
};

template <>
struct Converter<TypeArg> {
  static TypeArg get(lua_State* L, int i);
  static bool check(lua_State* L, int i);
};

template <>
struct Converter<TableArg> {
  static TableArg get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TTABLE) detail::ThrowTypeError(L, i, "table");
    return TableArg{L, lua_absindex(L, i)};
  }
  static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
};

template <class T>
void TableArg::Append(const T& value) const {
  auto n = static_cast<lua_Integer>(lua_rawlen(L, index));
  detail::Push(L, value);
  lua_rawseti(L, index, n + 1);
}

template <class T>
bool TypeArg::IsA() const {
  for (const auto* c = info; c; c = c->base)
    if (c->typeId == detail::TypeId<T>()) return true;
  return false;
}

// "object (any value)": nil, booleans, integers (int64_t), numbers (double), strings, engine
// objects (Ref<Object>) and other values as ScriptValue. Pushing goes through the boxed pushers.
template <>
struct Converter<std::any> {
  static void push(lua_State* L, const std::any& v) { detail::RegistryOf(L).PushBoxed(L, v); }
  static std::any get(lua_State* L, int i);
  static bool check(lua_State*, int) { return true; }
};

// "error": an error object crosses to Lua as its message (nil for none); a Lua value made into
// an error becomes a std::runtime_error with its text.
template <>
struct Converter<std::exception_ptr> {
  static void push(lua_State* L, const std::exception_ptr& e) {
    if (!e) {
      lua_pushnil(L);
      return;
    }
    std::string message;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      message = ex.what();
    } catch (...) {
      message = "unknown error";
    }
    lua_pushlstring(L, message.data(), message.size());
  }
  static std::exception_ptr get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    if (lua_type(L, i) != LUA_TSTRING) detail::ThrowTypeError(L, i, "error message");
    return std::make_exception_ptr(std::runtime_error(Converter<std::string>::get(L, i)));
  }
  static bool check(lua_State* L, int i) {
    return lua_isnoneornil(L, i) || lua_type(L, i) == LUA_TSTRING;
  }
};

// ---- Callbacks ------------------------------------------------------------------------------

namespace detail {

// A Lua function crosses into host code only under a registered signature (its std::function
// form); the callback without parameters and result needs no entry. The callback holds the Lua
// function in a ScriptValue: it checks that its domain is alive and turns Lua errors into
// ScriptError.
template <class Fn, class R, class... A>
struct CallbackConverter {
  static void push(lua_State* L, const Fn& fn) {
    if (!fn) {
      lua_pushnil(L);
      return;
    }
    const void* target = nullptr;
    auto binding = MakeFunctionBinding("callback", fn, &target);
    PushHostFunction(L, std::move(binding), typeid(Fn), target);
  }
  static Fn get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    if (lua_type(L, i) != LUA_TFUNCTION) ThrowTypeError(L, i, "function");
    // A host callback that went to Lua comes back as itself.
    if (const auto* host = ToHostFunction(L, i); host && *host->type == typeid(Fn))
      return *static_cast<const Fn*>(host->target);
    using Generic = std::function<R(A...)>;
    if constexpr (!(std::is_void_v<R> && sizeof...(A) == 0)) {
      if (!RegistryOf(L).delegates().Has(typeid(Generic)))
        throw BadArgument(i, "no delegate registered for " + TypeName<Generic>());
    }
    return DelegateFrom<Fn>(ScriptValue::FromStack(L, i));
  }
  static bool check(lua_State* L, int i) {
    return lua_isnoneornil(L, i) || lua_type(L, i) == LUA_TFUNCTION;
  }
};

}  // namespace detail

template <class R, class... A>
struct Converter<std::function<R(A...)>>
    : detail::CallbackConverter<std::function<R(A...)>, R, A...> {};

// The callable that keeps a script callback inside itself.
template <class R, class... A, size_t N>
struct Converter<InlineFunction<R(A...), N>>
    : detail::CallbackConverter<InlineFunction<R(A...), N>, R, A...> {};

}  // namespace hs::script
