/*
 * Converts Lua values to Json trees and back, and turns Json into instances of bound classes. Both
 * directions recurse with a count of the enclosing levels, starting at 0, and throw once nesting
 * would pass kMaxJsonDepth. The Lua-to-Json walk leaves the stack at its entry height, also when a
 * nested value is refused; the other way leaves one new value on top. For class values,
 * JsonClassOf vets the type first and MapJson then builds the instance.
 */
#include "platform/json_lua.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/encoding.h"
#include "platform/script/bind.h"

namespace hs {

namespace {

// `depth` is the number of tables around the value.
Json ToJson(lua_State* L, int index, std::string_view context, int depth) {
  // A relative index such as -1 would name another slot as soon as the walk below pushes a key.
  index = lua_absindex(L, index);
  // Each level holds a key, a value and a copy of the key.
  if (!lua_checkstack(L, 4))
    throw std::runtime_error(std::string(context) + ": Lua stack overflow");
  switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TNONE:
      return nullptr;
    case LUA_TBOOLEAN:
      return lua_toboolean(L, index) != 0;
    case LUA_TNUMBER:
      if (lua_isinteger(L, index)) return static_cast<int64_t>(lua_tointeger(L, index));
      return lua_tonumber(L, index);
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, index, &n);
      return std::string(s, n);
    }
    case LUA_TUSERDATA: {
      Json value;
      // JsonData is tested before the general writer, so its tree is taken as it stands. The null
      // check covers a state where the class has no entry.
      if (const auto* cls = script::detail::FindClassOf<JsonData>(L);
          cls && script::detail::IsClassValue(L, index, *cls)) {
        auto r = script::detail::ToClass(L, index, *cls, false);
        value = static_cast<JsonData*>(r.ptr)->json();
      } else if (const auto* box = script::detail::ToObjectBox(L, index);
                 box && box->cls->json.write) {
        value = box->cls->json.write(box->ptr);
      } else if (box && !box->cls->isObject) {
        throw std::runtime_error(std::string(context) + ": cannot write a " + box->cls->name +
                                 " as JSON (it has no JSON fields)");
      } else {
        throw std::runtime_error(std::string(context) + ": cannot write a " +
                                 script::detail::TypeNameAt(L, index) + " as JSON");
      }
      // The value brings its own nesting: a tree of depth 2 inside 3 tables counts as 5.
      if (depth + JsonDepth(value) > kMaxJsonDepth) {
        throw JsonError(std::string(context) + ": " + JsonTooDeepText());
      }
      return value;
    }
    case LUA_TTABLE: {
      // The table itself takes a level, hence >=. A table that contains itself also ends here
      // instead of recursing without end.
      if (depth >= kMaxJsonDepth) {
        throw JsonError(std::string(context) + ": " + JsonTooDeepText() + " (a cycle?)");
      }
      // Keys 1..n and nothing else: an array. Otherwise an object with sorted keys, so that
      // the text does not depend on the table's hash order.
      const auto n = static_cast<lua_Integer>(lua_rawlen(L, index));
      lua_Integer count = 0;
      bool arrayKeys = true;
      lua_pushnil(L);
      while (lua_next(L, index) != 0) {
        ++count;
        if (!lua_isinteger(L, -2) || lua_tointeger(L, -2) < 1 || lua_tointeger(L, -2) > n) {
          arrayKeys = false;
        }
        lua_pop(L, 1);
      }
      // Distinct integer keys within 1..n that number n must be all of them, so holes are caught
      // whichever length Lua reports. {1, 2, x=3} has n 2 but count 3 and becomes an object, as
      // does an empty table.
      if (arrayKeys && count == n && n > 0) {
        Json a = Json::array();
        for (lua_Integer i = 1; i <= n; ++i) {
          lua_rawgeti(L, index, i);
          try {
            a.push_back(ToJson(L, -1, context, depth + 1));
          } catch (...) {
            // Each level pops what it pushed before rethrowing, so the stack is balanced for the
            // caller.
            lua_pop(L, 1);
            throw;
          }
          lua_pop(L, 1);
        }
        return a;
      }
      std::vector<std::pair<std::string, Json>> members;
      lua_pushnil(L);
      while (lua_next(L, index) != 0) {
        const int keyType = lua_type(L, -2);
        if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER) {
          lua_pop(L, 2);
          throw std::runtime_error(std::string(context) + ": a " + lua_typename(L, keyType) +
                                   " cannot be a JSON key");
        }
        // lua_tolstring turns a number into a string in place, which would break the next
        // lua_next; so a copy of the key is converted, and key 10 becomes "10".
        lua_pushvalue(L, -2);
        size_t len = 0;
        const char* k = lua_tolstring(L, -1, &len);
        std::string key(k, len);
        lua_pop(L, 1);
        try {
          members.emplace_back(std::move(key), ToJson(L, -1, context, depth + 1));
        } catch (...) {
          lua_pop(L, 2);
          throw;
        }
        lua_pop(L, 1);
      }
      // Numeric keys are text by now, so "10" sorts before "9".
      std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
        return encoding::CompareOrdinal(a.first, b.first) < 0;
      });
      Json o = Json::object();
      for (auto& [k, v] : members) o[k] = std::move(v);
      return o;
    }
    default:
      throw std::runtime_error(std::string(context) + ": cannot write a " +
                               lua_typename(L, lua_type(L, index)) + " as JSON");
  }
}

void Push(lua_State* L, const Json& j, int depth) {
  // Only arrays and objects add a level; a scalar sitting exactly at the limit still passes.
  if (j.is_structured() && depth >= kMaxJsonDepth) {
    throw JsonError("JsonData: " + JsonTooDeepText());
  }
  if (!lua_checkstack(L, 3)) throw std::runtime_error("JsonData: Lua stack overflow");
  switch (j.type()) {
    case Json::value_t::null:
    // Lua tables cannot store nil, so a null member leaves no key and a null element leaves its
    // index empty.
    case Json::value_t::discarded:
      lua_pushnil(L);
      break;
    case Json::value_t::boolean:
      lua_pushboolean(L, j.get<bool>());
      break;
    case Json::value_t::number_integer:
      lua_pushinteger(L, static_cast<lua_Integer>(j.get<int64_t>()));
      break;
    case Json::value_t::number_unsigned: {
      const auto u = j.get<uint64_t>();
      // Values above INT64_MAX do not fit a Lua integer and become floats, which can round:
      // 18446744073709551615 reads as about 1.8446744073709552e19.
      if (u <= static_cast<uint64_t>(INT64_MAX)) {
        lua_pushinteger(L, static_cast<lua_Integer>(u));
      } else {
        lua_pushnumber(L, static_cast<lua_Number>(u));
      }
      break;
    }
    case Json::value_t::number_float:
      lua_pushnumber(L, j.get<double>());
      break;
    case Json::value_t::string: {
      const auto& s = j.get_ref<const std::string&>();
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case Json::value_t::array: {
      // The size only preallocates; it is clamped because the parameter is an int.
      lua_createtable(L, static_cast<int>(std::min<size_t>(j.size(), INT32_MAX)), 0);
      lua_Integer i = 0;
      for (const auto& e : j) {
        Push(L, e, depth + 1);
        // Lua arrays start at 1, so Json element 0 lands at index 1. The call also pops the
        // element, leaving the table on top for the next round.
        lua_rawseti(L, -2, ++i);
      }
      break;
    }
    case Json::value_t::object:
      lua_createtable(L, 0, static_cast<int>(std::min<size_t>(j.size(), INT32_MAX)));
      for (auto it = j.begin(); it != j.end(); ++it) {
        lua_pushlstring(L, it.key().data(), it.key().size());
        Push(L, it.value(), depth + 1);
        lua_rawset(L, -3);
      }
      break;
    case Json::value_t::binary:
      lua_pushnil(L);
      break;
  }
}

}  // namespace

Json LuaToJson(lua_State* L, int index, std::string_view context) {
  return ToJson(L, index, context, 0);
}

void PushJson(lua_State* L, const Json& j) {
  Push(L, j, 0);
}

// Accepts exactly the classes MapJson can build: JsonData and those with a JSON reader. Otherwise
// the error tells a bound type without JSON fields from a type that is no candidate at all.
const script::detail::ClassInfo& JsonClassOf(const script::TypeArg& type,
                                             std::string_view context) {
  if (type.info && (type.Is<JsonData>() || type.info->json.read)) return *type.info;
  std::string text = std::string(context) + ": cannot map a value to " + std::string(type.name());
  if (type.info && !type.info->isObject) {
    text += ": it has no JSON fields";
  } else {
    text += " (JsonData or a record with JSON fields)";
  }
  throw std::invalid_argument(text);
}

// A class's own reader comes first; JsonData instead wraps the value in a new shared instance. The
// final throw is reached only for a class that JsonClassOf would have refused.
JsonClassValue MapJson(const script::detail::ClassInfo& cls, const Json& value) {
  if (cls.json.read) return {&cls, cls.json.read(value)};
  if (cls.typeId == script::detail::TypeId<JsonData>()) {
    return {&cls, std::make_shared<JsonData>(value)};
  }
  throw std::logic_error("JSON values do not map to " + cls.name);
}

}  // namespace hs
