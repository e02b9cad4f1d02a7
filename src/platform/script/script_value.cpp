/*
 * Hosts hold Lua values through slots in the Lua registry, each released when the last copy of its
 * handle goes. FromStack makes the slot, and the other operations fetch the value back from it.
 * Those needing a live domain go through state(), which throws for an empty value or a disposed
 * domain; type() and the equality test check alive() instead and do not throw for either.
 */
#include "platform/script/script_value.h"

#include <lua.hpp>

#include "platform/script/converter.h"

namespace hs::script {

// The header writes LUA_NOREF as a plain -2, so the build stops here should Lua's constant differ.
static_assert(detail::CallTarget{}.ref == LUA_NOREF);

// Sharing life keeps the DomainLife block readable after the domain is gone, so the destructor can
// test L.
struct ScriptValue::Ref {
  std::shared_ptr<detail::DomainLife> life;
  int ref = LUA_NOREF;
  Ref(std::shared_ptr<detail::DomainLife> l, int r) : life(std::move(l)), ref(r) {}
  ~Ref() {
    // After the domain is gone there is nothing to release.
    if (life->L) luaL_unref(life->L, LUA_REGISTRYINDEX, ref);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

ScriptValue ScriptValue::FromStack(lua_State* L, int index) {
  auto& reg = detail::RegistryOf(L);
  // luaL_ref pops what it stores, so a copy is pushed to leave the caller's stack unchanged.
  lua_pushvalue(L, index);
  ScriptValue v;
  v.ref_ = std::make_shared<Ref>(reg.life(), luaL_ref(L, LUA_REGISTRYINDEX));
  return v;
}

bool ScriptValue::alive() const {
  return ref_ && ref_->life->L;
}

lua_State* ScriptValue::state() const {
  return target().state();
}

detail::CallTarget ScriptValue::target() const {
  if (!ref_) return {};
  return {ref_->life.get(), ref_->ref};
}

void ScriptValue::Push(lua_State* L) const {
  // Runs first because it throws on an empty value, before ref_ is dereferenced below.
  lua_State* main = state();
  if (&detail::RegistryOf(L) != ref_->life->registry || !main)
    throw ScriptError("a script value cannot cross into another script domain");
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_->ref);
}

ScriptType ScriptValue::type() const {
  if (!alive()) return ScriptType::None;
  if (ref_->ref == LUA_REFNIL) return ScriptType::Nil;
  lua_State* L = ref_->life->L;
  int t = lua_rawgeti(L, LUA_REGISTRYINDEX, ref_->ref);
  lua_pop(L, 1);
  switch (t) {
    case LUA_TNIL:
      return ScriptType::Nil;
    case LUA_TBOOLEAN:
      return ScriptType::Boolean;
    case LUA_TNUMBER:
      return ScriptType::Number;
    case LUA_TSTRING:
      return ScriptType::String;
    case LUA_TTABLE:
      return ScriptType::Table;
    case LUA_TFUNCTION:
      return ScriptType::Function;
    case LUA_TTHREAD:
      return ScriptType::Thread;
    default:
      return ScriptType::Userdata;
  }
}

bool ScriptValue::IsNil() const {
  auto t = type();
  return t == ScriptType::Nil || t == ScriptType::None;
}

ScriptValue ScriptValue::RawGet(std::string_view key) const {
  lua_State* L = state();
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref_->ref);
  if (lua_istable(L, -1)) {
    lua_pushlstring(L, key.data(), key.size());
    lua_rawget(L, -2);
  } else {
    lua_pushnil(L);
  }
  ScriptValue v = FromStack(L, -1);
  // Removes the field (or the nil standing in for it) and the value itself.
  lua_pop(L, 2);
  return v;
}

bool operator==(const ScriptValue& a, const ScriptValue& b) {
  if (a.ref_ == b.ref_) return true;
  // Registry references mean something only within their own domain, so values of different
  // domains are unequal.
  if (!a.alive() || !b.alive() || a.ref_->life != b.ref_->life) return false;
  lua_State* L = a.ref_->life->L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, a.ref_->ref);
  // Two handles made separately for one table have different reference numbers, so the values
  // themselves are compared.
  lua_rawgeti(L, LUA_REGISTRYINDEX, b.ref_->ref);
  bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

}  // namespace hs::script
