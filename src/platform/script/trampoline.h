// The Lua-facing C functions of the binding layer. Each runs its host code inside one noexcept
// call that catches every C++ exception, and raises the Lua error only after those C++ frames
// are gone (lua_error is a longjmp). Internal to platform/script.
#pragma once

#include <lua.hpp>

namespace hs::script::detail {

struct BindingFunction;

// A binding function: upvalue 1 is a light userdata BindingFunction*.
int Trampoline(lua_State* L);
// A host callable pushed as a Lua function: upvalue 1 is its HostFunctionBox.
int HostTrampoline(lua_State* L);

// Metamethods of engine object and record userdata.
int ObjectIndex(lua_State* L);
int ObjectNewIndex(lua_State* L);
int ObjectToString(lua_State* L);
int ObjectGc(lua_State* L);
// Metamethods of class tables: upvalue 1 is the ClassInfo*.
int StaticIndex(lua_State* L);
int StaticNewIndex(lua_State* L);
int ClassToString(lua_State* L);
// Task and host function userdata.
int TaskIndex(lua_State* L);
int TaskToString(lua_State* L);
int TaskGc(lua_State* L);
int HostFunctionGc(lua_State* L);

// The message handler of every host-to-Lua call: the message with a Lua traceback.
int MessageHandler(lua_State* L);

// Lua functions of the built-in globals (IsNull) and methods (IsAlive, Task:ContinueWith).
int IsNullFunction(lua_State* L);
int TaskContinueWith(lua_State* L);

// Raises the stored message of a failed host call as a Lua error, with the caller's position.
int RaisePending(lua_State* L);

}  // namespace hs::script::detail
