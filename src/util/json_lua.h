// JSON values to and from plain Lua values: objects and arrays as tables, null as nil.
#pragma once

#include <string_view>

#include "platform/data/json_mapper.h"

struct lua_State;

namespace hs {

// The Lua value at `index` as JSON: a table with keys 1..n only is an array, any other table an
// object with its keys in ordinal order (so the text does not depend on the table's hash order);
// a JsonData value as itself. Errors name `context` ("JsonMapper.ToJson").
Json LuaToJson(lua_State* L, int index, std::string_view context);

// Pushes `j` as plain Lua values (null as nil).
void PushJson(lua_State* L, const Json& j);

}  // namespace hs
