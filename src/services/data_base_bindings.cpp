/*
 * Exposes the key-value store to scripts. Values coming in are converted from Lua to JSON before
 * the store is called; values going out are either pushed as plain Lua values or, when the script
 * names a record class first, mapped to that class. Script indexes count from 1, and the store is
 * told so, which keeps its error messages in the script's numbering.
 */
#include "services/data_base_bindings.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/bind.h"
#include "services/data_base.h"
#include "platform/json_lua.h"

namespace hs {
namespace {

// A stored value as plain Lua values (null as nil).
struct PlainJson {
  Json value;
};

// Puts the value on the Lua stack, converts it from there and takes it off again, so the stack is
// as high afterwards as before, on success and on error. The operation name goes into the label
// given to LuaToJson, such as "DataBase.Set".
Json ToJsonOf(const script::ScriptValue& value, const char* operation) {
  // A value that is not valid has nothing to push and is stored as JSON null.
  if (!value.valid()) return nullptr;
  lua_State* L = value.state();
  // Lua does not grow its stack by itself when C code pushes, so room has to be asked for first.
  if (!lua_checkstack(L, 2)) throw std::runtime_error("DataBase: Lua stack overflow");
  value.Push(L);
  try {
    Json j = LuaToJson(L, -1, std::string("DataBase.") + operation);
    lua_pop(L, 1);
    return j;
  } catch (...) {
    // Without this pop a failed conversion would leave the value behind on the Lua stack.
    lua_pop(L, 1);
    throw;
  }
}

}  // namespace
}  // namespace hs

namespace hs::script {
// Tells the binding layer how to return a PlainJson. There is only a push, so the type serves for
// results and not for arguments. The specialization has to stand before the registration below,
// which makes use of it.
template <>
struct Converter<hs::PlainJson> {
  static void push(lua_State* L, const hs::PlainJson& v) { hs::PushJson(L, v.value); }
};
}  // namespace hs::script

namespace hs {

// Get, GetList and GetHash are registered several times under one name. The forms that begin with
// a TypeArg map to a record class, the others give plain Lua values.
void RegisterDataBaseBindings(script::ScriptDomain& d) {
  using script::ScriptValue;
  using script::TypeArg;
  d.Class<DataBase>("DataBase",
                    "The key-value store: one JSON text per key in the preferences store, with "
                    "list and member access; every call reads or writes the preferences.")
      .StaticFunction("Set",
                      [](std::string_view key, ScriptValue value) {
                        // The conversion is finished before SetJson is entered, so a value that
                        // JSON cannot hold leaves the key untouched. PushList, SetList and SetHash
                        // work the same way.
                        DataBase::SetJson(key, ToJsonOf(value, "Set"));
                      },
                      {"Stores `value` (a table, number, text, boolean or JSON record) as JSON "
                       "under `key`; raises for a value JSON cannot hold.",
                       "key, value"})
      .StaticFunction("Get", [](std::string_view key) { return PlainJson{DataBase::GetJson(key)}; },
                      {"The value stored under `key` as plain Lua values; raises for a key never "
                       "written or not JSON.",
                       "key"})
      .StaticFunction(
          "Get",
          [](TypeArg type, std::string_view key) {
            // The class is resolved before the store is read, so a wrong type is reported first,
            // even for a key that does not exist.
            const auto& cls = JsonClassOf(type, "DataBase.Get");
            return MapJson(cls, DataBase::GetJson(key));
          },
          {"The value stored under `key` mapped to the record class `type`.", "type, key"})
      .StaticFunction(
          "GetList", [](std::string_view key) { return PlainJson{DataBase::ListOf(key)}; },
          {"The JSON list stored under `key` as a table (an absent key is an empty list).", "key"})
      .StaticFunction(
          "GetList",
          [](std::string_view key, int32_t index) {
            // Base 1 makes script index 1 the first element; index 0 raises, and the message says
            // 0.
            return PlainJson{DataBase::ListElement(key, index, 1)};
          },
          {"Element `index` (1-based) of the list under `key`; raises for an index outside it.",
           "key, index"})
      .StaticFunction(
          "GetList",
          [](TypeArg type, std::string_view key) {
            const auto& cls = JsonClassOf(type, "DataBase.GetList");
            const auto list = DataBase::ListOf(key);
            std::vector<JsonClassValue> items;
            for (size_t i = 0; i < list.size(); ++i) {
              try {
                // Mapped one at a time so that an error can say which element caused it.
                items.push_back(MapJson(cls, list[i]));
              } catch (const std::exception& e) {
                // The loop counts from 0 and the script from 1, so a failure at i = 2 is reported
                // as element 3. One bad element fails the whole call, and no partial list is
                // returned.
                throw std::runtime_error("DataBase.GetList: element " + std::to_string(i + 1) +
                                         " of the list under '" + std::string(key) +
                                         "': " + e.what());
              }
            }
            return items;
          },
          {"The list under `key`, each element mapped to the record class `type`.", "type, key"})
      .StaticFunction("GetList",
                      [](TypeArg type, std::string_view key, int32_t index) {
                        const auto& cls = JsonClassOf(type, "DataBase.GetList");
                        return MapJson(cls, DataBase::ListElement(key, index, 1));
                      },
                      {"Element `index` (1-based) of the list under `key`, mapped to `type`.",
                       "type, key, index"})
      .StaticFunction("GetListCount",
                      [](std::string_view key) { return DataBase::GetListCount(key); },
                      {"Number of elements of the list under `key`.", "key"})
      .StaticFunction("PushList",
                      [](std::string_view key, ScriptValue value) {
                        DataBase::PushListJson(key, ToJsonOf(value, "PushList"));
                      },
                      {"Appends `value` to the list under `key`.", "key, value"})
      .StaticFunction("SetList",
                      [](std::string_view key, ScriptValue value, int32_t index) {
                        // The index is checked against the list as stored now, so this can replace
                        // an element but not append one; PushList does that.
                        DataBase::SetListJson(key, ToJsonOf(value, "SetList"), index, 1);
                      },
                      {"Replaces element `index` (1-based) of the list under `key`; an index "
                       "outside it writes nothing.",
                       "key, value, index"})
      .StaticFunction("SetHash",
                      [](std::string_view key, std::string_view hashKey, ScriptValue value) {
                        DataBase::SetHashJson(key, hashKey, ToJsonOf(value, "SetHash"));
                      },
                      {"Sets the member `hashKey` of the JSON object under `key` (made when never "
                       "written); raises when the key holds another kind of value.",
                       "key, hashKey, value"})
      .StaticFunction(
          "GetHash",
          [](std::string_view key, std::string_view hashKey) {
            // An absent key and an absent member both arrive as JSON null, so the script cannot
            // tell them from a stored null.
            return PlainJson{DataBase::GetHashJson(key, hashKey)};
          },
          {"The member `hashKey` of the object under `key` as plain Lua values (nil when absent).",
           "key, hashKey"})
      .StaticFunction("GetHash",
                      [](TypeArg type, std::string_view key, std::string_view hashKey) {
                        const auto& cls = JsonClassOf(type, "DataBase.GetHash");
                        // For an absent member MapJson is given JSON null, not an error from the
                        // store.
                        return MapJson(cls, DataBase::GetHashJson(key, hashKey));
                      },
                      {"The member `hashKey` of the object under `key`, mapped to `type`.",
                       "type, key, hashKey"});
}

}  // namespace hs
