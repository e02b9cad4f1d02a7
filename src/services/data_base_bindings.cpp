/*
 * Exposes DataBase to scripts, with overloads that differ by a leading type argument. A script
 * value goes in through ToJsonOf and the untyped setters. Results come back as PlainJson, which
 * the Converter pushes as plain Lua values, or, when a type is given, mapped to that class by
 * MapJson. List indexes from scripts count from 1, so the calls that take one pass base 1 to
 * DataBase.
 */
#include "services/data_base_bindings.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/bind.h"
#include "services/data_base.h"
#include "util/json_lua.h"

namespace hs {
namespace {

// A stored value as plain Lua values (null as nil).
struct PlainJson {
  Json value;
};

// Converts a script argument to JSON by way of the Lua stack, which is left at its former height
// on success and on failure. An argument that holds no value becomes JSON null, so it is stored as
// null.
Json ToJsonOf(const script::ScriptValue& value, const char* operation) {
  if (!value.valid()) return nullptr;
  lua_State* L = value.state();
  // Lua does not grow its stack by itself on a push, so room is reserved before the value goes on.
  if (!lua_checkstack(L, 2)) throw std::runtime_error("DataBase: Lua stack overflow");
  value.Push(L);
  try {
    Json j = LuaToJson(L, -1, std::string("DataBase.") + operation);
    lua_pop(L, 1);
    return j;
  } catch (...) {
    // The pushed value must come off here too, or each failed conversion would leave one more slot
    // in use.
    lua_pop(L, 1);
    throw;
  }
}

}  // namespace
}  // namespace hs

namespace hs::script {
// This specialization must stand before the bindings below that return PlainJson, since they need
// it when they are instantiated.
template <>
struct Converter<hs::PlainJson> {
  static void push(lua_State* L, const hs::PlainJson& v) { hs::PushJson(L, v.value); }
};
}  // namespace hs::script

namespace hs {

void RegisterDataBaseBindings(script::ScriptDomain& d) {
  using script::ScriptValue;
  using script::TypeArg;
  d.Class<DataBase>("DataBase")
      .StaticFunction("Set",
                      [](std::string_view key, ScriptValue value) {
                        DataBase::SetJson(key, ToJsonOf(value, "Set"));
                      })
      .StaticFunction("Get", [](std::string_view key) { return PlainJson{DataBase::GetJson(key)}; })
      .StaticFunction("Get",
                      [](TypeArg type, std::string_view key) {
                        const auto& cls = JsonClassOf(type, "DataBase.Get");
                        return MapJson(cls, DataBase::GetJson(key));
                      })
      .StaticFunction("GetList",
                      [](std::string_view key) { return PlainJson{DataBase::ListOf(key)}; })
      .StaticFunction("GetList",
                      [](std::string_view key, int32_t index) {
                        // Base 1 makes script index 1 the first element, and index 0 is refused as
                        // outside the list.
                        return PlainJson{DataBase::ListElement(key, index, 1)};
                      })
      .StaticFunction("GetList",
                      [](TypeArg type, std::string_view key) {
                        const auto& cls = JsonClassOf(type, "DataBase.GetList");
                        const auto list = DataBase::ListOf(key);
                        std::vector<JsonClassValue> items;
                        for (size_t i = 0; i < list.size(); ++i) {
                          // Caught per element so that the error can name the one that failed: a
                          // failure at i = 0 is reported as element 1. One bad element fails the
                          // whole call, and no partial list is returned.
                          try {
                            items.push_back(MapJson(cls, list[i]));
                          } catch (const std::exception& e) {
                            throw std::runtime_error(
                                "DataBase.GetList: element " + std::to_string(i + 1) +
                                " of the list under '" + std::string(key) + "': " + e.what());
                          }
                        }
                        return items;
                      })
      .StaticFunction("GetList",
                      [](TypeArg type, std::string_view key, int32_t index) {
                        const auto& cls = JsonClassOf(type, "DataBase.GetList");
                        return MapJson(cls, DataBase::ListElement(key, index, 1));
                      })
      .StaticFunction("GetListCount",
                      [](std::string_view key) { return DataBase::GetListCount(key); })
      .StaticFunction("PushList",
                      [](std::string_view key, ScriptValue value) {
                        DataBase::PushListJson(key, ToJsonOf(value, "PushList"));
                      })
      .StaticFunction("SetList",
                      [](std::string_view key, ScriptValue value, int32_t index) {
                        // The value is converted before SetListJson starts, so one that cannot be
                        // converted throws before the list is read or written.
                        DataBase::SetListJson(key, ToJsonOf(value, "SetList"), index, 1);
                      })
      .StaticFunction("SetHash",
                      [](std::string_view key, std::string_view hashKey, ScriptValue value) {
                        DataBase::SetHashJson(key, hashKey, ToJsonOf(value, "SetHash"));
                      })
      .StaticFunction("GetHash",
                      [](std::string_view key, std::string_view hashKey) {
                        return PlainJson{DataBase::GetHashJson(key, hashKey)};
                      })
      .StaticFunction("GetHash", [](TypeArg type, std::string_view key, std::string_view hashKey) {
        const auto& cls = JsonClassOf(type, "DataBase.GetHash");
        return MapJson(cls, DataBase::GetHashJson(key, hashKey));
      });
}

}  // namespace hs
