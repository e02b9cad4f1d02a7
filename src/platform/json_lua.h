// JSON values to and from plain Lua values: objects and arrays as tables, null as nil; and to and
// from the classes a JSON value maps to (JsonData, and records with JSON fields).
#pragma once

#include <memory>
#include <string_view>

#include "platform/data/json_mapper.h"
#include "platform/script/bind.h"

namespace hs {

// The Lua value at `index` as JSON: a table with keys 1..n only is an array, any other table an
// object with its keys in ordinal order (so the text does not depend on the table's hash order);
// a JsonData value as itself; a record with JSON fields as the mapper writes it. Errors name
// `context` ("JsonMapper.ToJson").
Json LuaToJson(lua_State* L, int index, std::string_view context);

// Pushes `j` as plain Lua values (null as nil).
void PushJson(lua_State* L, const Json& j);

// A JSON value mapped to a class: a new JsonData or record, pushed as a userdata of that class.
struct JsonClassValue {
  const script::detail::ClassInfo* cls = nullptr;
  std::shared_ptr<void> value;
};

// The class a generic operation names as its type argument, when JSON values map to it (JsonData
// or a record with JSON fields); any other class is an error naming it and `context`.
const script::detail::ClassInfo& JsonClassOf(const script::TypeArg& type, std::string_view context);
// `value` mapped to `cls` (from JsonClassOf); a value that does not fit throws the mapper's error.
JsonClassValue MapJson(const script::detail::ClassInfo& cls, const Json& value);

}  // namespace hs

namespace hs::script {
template <>
struct Converter<hs::JsonClassValue> {
  static void push(lua_State* L, const hs::JsonClassValue& v) {
    detail::PushClassValue(L, *v.cls, v.value.get(), nullptr, v.value);
  }
};
}  // namespace hs::script
