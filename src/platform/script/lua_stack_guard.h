// Checks that a binding leaves the Lua stack as it promised: its arguments and exactly the
// results it returns. On in debug builds and in tests; a violation is counted and logged.
#pragma once

#include <lua.hpp>

#include <exception>
#include <string_view>

#include "platform/script/binding_registry.h"

namespace hs::script::detail {

class LuaStackGuard {
 public:
  LuaStackGuard(lua_State* L, BindingRegistry& registry, std::string_view where)
      : L_(L),
        registry_(registry),
        where_(where),
        top_(lua_gettop(L)),
        exceptions_(std::uncaught_exceptions()) {}
  ~LuaStackGuard() {
    // An exception leaves the stack to whoever handles it.
    if (std::uncaught_exceptions() != exceptions_) return;
    int delta = lua_gettop(L_) - top_;
    if (delta != expected_) registry_.ReportStackImbalance(where_, delta - expected_);
  }
  LuaStackGuard(const LuaStackGuard&) = delete;
  LuaStackGuard& operator=(const LuaStackGuard&) = delete;

  // The number of values the guarded code leaves on the stack; returns it.
  int Expect(int results) {
    expected_ = results;
    return results;
  }

 private:
  lua_State* L_;
  BindingRegistry& registry_;
  std::string_view where_;
  int top_;
  int expected_ = 0;
  int exceptions_;
};

}  // namespace hs::script::detail
