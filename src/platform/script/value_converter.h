// The engine's value types (Vector2, Vector3, Vector4, Quaternion, Color, Color32, Rect) as Lua
// values: a full userdata holding the struct itself behind a small header, with one metatable
// per type and no finalizer, so making one costs an allocation of a few dozen bytes. Pushing
// copies, reading copies: a value a binding returned changes nothing until it is handed back.
//
// Included by converter.h, so every binding that takes or returns these types by value sees the
// same converter. The classes themselves (members, operators) are registered by the platform's
// value type bindings; a domain without them refuses to push one.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <span>
#include <type_traits>

#include "platform/core/math.h"
#include "platform/script/binding_registry.h"

namespace hs::script::detail {

struct ValueHeader {
  BoxKind kind = BoxKind::Value;
  const ClassInfo* cls = nullptr;
};

template <class T>
struct ValueBox {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(ValueHeader),
                "a value type is a plain struct that sits right after the header");
  ValueHeader head;
  T value;
};

template <class T>
inline constexpr bool kIsValueType =
    std::is_same_v<T, Vector2> || std::is_same_v<T, Vector3> || std::is_same_v<T, Vector4> ||
    std::is_same_v<T, Quaternion> || std::is_same_v<T, Color> || std::is_same_v<T, Color32> ||
    std::is_same_v<T, Rect>;

// The header of the value userdata at `index`, or null for anything else.
inline ValueHeader* ToValueHeader(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) < sizeof(ValueHeader))
    return nullptr;
  auto* h = static_cast<ValueHeader*>(lua_touserdata(L, index));
  return h->kind == BoxKind::Value ? h : nullptr;
}
// The struct behind a value header (every value type sits at the same offset).
inline void* ValueOfHeader(ValueHeader* h) {
  return reinterpret_cast<char*>(h) + sizeof(ValueHeader);
}

// The T held by the userdata at `index` (in place: writing changes that Lua value), or null.
template <class T>
T* ToValue(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != sizeof(ValueBox<T>))
    return nullptr;
  auto* b = static_cast<ValueBox<T>*>(lua_touserdata(L, index));
  if (b->head.kind != BoxKind::Value || b->head.cls->typeId != TypeId<T>()) return nullptr;
  return &b->value;
}

// Pushes a copy of `v` as a value of `cls`, whose metatable is at stack index `metatable`
// (0: read from the registry). Raises no error, so metamethods may call it.
template <class T>
void PushValueAs(lua_State* L, const ClassInfo& cls, const T& v, int metatable = 0) {
  if (metatable) metatable = lua_absindex(L, metatable);
  auto* b = static_cast<ValueBox<T>*>(lua_newuserdatauv(L, sizeof(ValueBox<T>), 0));
  b->head = {BoxKind::Value, &cls};
  b->value = v;
  if (metatable)
    lua_pushvalue(L, metatable);
  else
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metatableRef);
  lua_setmetatable(L, -2);
}

// A metamethod of a value class: upvalue 1 is its metatable, upvalue 2 its ClassInfo.
struct ValueMetamethod {
  const char* name;
  lua_CFunction fn;
};
// Gives the registered class `cls` the metatable of a value type: `index` and `newindex` (fast
// fields; upvalue 1 is the members table) fall back to IndexMember/NewIndexMember for methods and
// properties, and every other metamethod gets the upvalues of ValueMetamethod.
void SetValueMetatable(BindingRegistry& registry, ClassInfo& cls, lua_CFunction index,
                       lua_CFunction newindex, std::span<const ValueMetamethod> metamethods);
// The member lookups of registered classes, with the members table as upvalue 1.
int IndexMember(lua_State* L);
int NewIndexMember(lua_State* L);

inline const ClassInfo& UpvalueValueClass(lua_State* L) {
  return *static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
}

}  // namespace hs::script::detail
