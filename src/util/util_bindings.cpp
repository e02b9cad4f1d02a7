/*
 * Exposes the util helpers to Lua by registering their classes and functions in a ScriptDomain.
 * RegisterUtilBindings runs the registration steps; many entries just forward to a C++ helper,
 * while the dictionary and list entries change the caller's own table through the raw-access
 * helpers at the top. Those helpers report bad input as C++ exceptions and keep the Lua stack
 * balanced, except that PushKey leaves the key for the operation that follows. JSON values and
 * typed engine objects return to Lua through the LuaJson and ObjectAs wrappers, each with its own
 * Converter. The engine object classes must be registered before SerializeDictionary.
 */
#include "util/util_bindings.h"

#include "util/json_lua.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/data/encoding.h"
#include "platform/data/json_mapper.h"
#include "platform/script/bind.h"
#include "util/date_time.h"
#include "util/dictionary_extension.h"
#include "util/json_data_extension.h"
#include "util/list_extension.h"
#include "util/misc_extension_bindings.h"
#include "util/serialize_dictionary.h"
#include "util/string_extension.h"
#include "util/time_extenstion.h"
#include "util/utility.h"

namespace hs {
namespace {

using script::ScriptDomain;
using script::ScriptValue;
using script::TableArg;

// ---- Lua table helpers (raw access only: no metamethod may raise a Lua error here) ----------

void NeedStack(lua_State* L, int n) {
  // lua_checkstack reports failure by its result instead of raising a Lua error, so the failure
  // can leave as a C++ exception.
  if (!lua_checkstack(L, n)) throw std::runtime_error("Lua stack overflow");
}

// Pushes `key` for a table operation; nil and NaN cannot be keys.
void PushKey(lua_State* L, const ScriptValue& key, const char* operation) {
  // Both checks stand in for Lua's own: lua_rawset raises a Lua error for a nil or NaN key. An
  // invalid ScriptValue counts as nil.
  if (!key.valid() || key.IsNil()) {
    throw std::invalid_argument(std::string(operation) + ": the key is nil");
  }
  key.Push(L);
  // NaN can only be seen once the value is on the stack, so this path pops it again before
  // throwing. On a normal return exactly one value, the key, has been added.
  if (lua_type(L, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(L, -1))) {
    lua_pop(L, 1);
    throw std::invalid_argument(std::string(operation) + ": the key is NaN");
  }
}

// Lets a function return the table it was given, so a script gets the same table back and can
// chain calls.
ScriptValue TableValue(const TableArg& t) {
  return ScriptValue::FromStack(t.L, t.index);
}

// t[key] without metamethods; nil when absent.
ScriptValue RawGet(const TableArg& t, const ScriptValue& key, const char* operation) {
  // lua_rawget replaces the pushed key with the value found, so a single pop restores the stack.
  // t.index is used after a push, so it has to be an absolute index; a negative one would now name
  // another slot.
  PushKey(t.L, key, operation);
  lua_rawget(t.L, t.index);
  ScriptValue v = ScriptValue::FromStack(t.L, -1);
  lua_pop(t.L, 1);
  return v;
}

bool RawHas(const TableArg& t, const ScriptValue& key, const char* operation) {
  PushKey(t.L, key, operation);
  lua_rawget(t.L, t.index);
  // Only nil means absent; a stored false counts as present.
  const bool present = !lua_isnil(t.L, -1);
  lua_pop(t.L, 1);
  return present;
}

void RawSet(const TableArg& t, const ScriptValue& key, const ScriptValue& value,
            const char* operation) {
  PushKey(t.L, key, operation);
  // An invalid value is written as nil, and assigning nil removes the key from a Lua table.
  // RemoveValue depends on this.
  if (value.valid()) {
    value.Push(t.L);
  } else {
    lua_pushnil(t.L);
  }
  lua_rawset(t.L, t.index);
}

ScriptValue Element(const TableArg& t, lua_Integer i) {
  // An integer position needs no key check, so this goes without PushKey. A position with no
  // element gives nil.
  lua_rawgeti(t.L, t.index, i);
  ScriptValue v = ScriptValue::FromStack(t.L, -1);
  lua_pop(t.L, 1);
  return v;
}

// Removes element i (1-based) of an array, moving the later ones down, as table.remove does.
void RemoveElement(const TableArg& t, lua_Integer i) {
  // Needs 1 <= i <= n, which the callers ensure by testing for an empty list and choosing i within
  // it.
  const auto n = static_cast<lua_Integer>(t.size());
  // For {a, b, c} and i = 1 this writes b to 1 and c to 2, and the last slot is cleared below. For
  // i = n the loop does nothing and only the clearing remains. The cost grows with the number of
  // later elements.
  for (lua_Integer k = i; k < n; ++k) {
    lua_rawgeti(t.L, t.index, k + 1);
    lua_rawseti(t.L, t.index, k);
  }
  lua_pushnil(t.L);
  lua_rawseti(t.L, t.index, n);
}

// The text of a string or number value of an AsciiDictionary map (converted from a copy, since
// converting in place would disturb lua_next).
std::string TextAt(lua_State* L, int index, const char* what) {
  // The type is tested first because lua_tolstring returns a null pointer for values that are
  // neither strings nor numbers.
  const int type = lua_type(L, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) {
    throw std::invalid_argument(std::string("AsciiDictionary: a ") + what + " must be text, got " +
                                lua_typename(L, type));
  }
  lua_pushvalue(L, index);
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  // Copied with its length, so embedded zero bytes survive, and before the pop, since the pointer
  // is only good while the Lua string is on the stack.
  std::string text(s, n);
  lua_pop(L, 1);
  return text;
}

// __pairs of an AsciiDictionary result: (key, value) in its order. Plain Lua API only.
int OrderedPairsStep(lua_State* L) {
  // The position is kept in the closure's upvalue, because the loop's control variable is the
  // entry's key, from which the position cannot be told. The first call turns 0 into 1.
  const lua_Integer i = lua_tointeger(L, lua_upvalueindex(1)) + 1;
  lua_pushinteger(L, i);
  lua_replace(L, lua_upvalueindex(1));
  // Past the last entry the slot is nil, and returning no results ends the for loop.
  if (lua_rawgeti(L, 1, i) != LUA_TTABLE) return 0;
  lua_getfield(L, -1, "key");  // the entry tables have no metatable
  lua_getfield(L, -2, "value");
  return 2;
}
// Returns the three values a generic for expects: the step function, the table and a starting
// control value. Each call creates a new closure with its own counter at 0, so nested loops over
// one result do not disturb each other.
int OrderedPairs(lua_State* L) {
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, &OrderedPairsStep, 1);
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

// The ordered result: an array of {key = k, value = v} entries, which `pairs` also walks in
// order as (k, v).
ScriptValue PushOrdered(lua_State* L, const AsciiMap& sorted) {
  NeedStack(L, 5);
  // The size is only a hint for preallocation, and it is clamped because the parameter is an int.
  lua_createtable(L, static_cast<int>(std::min<size_t>(sorted.size(), INT32_MAX)), 0);
  lua_Integer i = 0;
  for (const auto& [key, value] : sorted) {
    lua_createtable(L, 0, 2);
    lua_pushlstring(L, key.data(), key.size());
    lua_setfield(L, -2, "key");
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, "value");
    // Pops the finished entry and stores it at the next position, so the array keeps the order of
    // the map.
    lua_rawseti(L, -2, ++i);
  }
  // The metatable is kept in the Lua registry under this name. Only the first call in a Lua state
  // creates it and fills in __pairs; later calls get the existing one pushed, and all results
  // share it.
  if (luaL_newmetatable(L, "hs.AsciiDictionary")) {
    lua_pushcfunction(L, &OrderedPairs);
    lua_setfield(L, -2, "__pairs");
  }
  lua_setmetatable(L, -2);
  ScriptValue result = ScriptValue::FromStack(L, -1);
  lua_pop(L, 1);
  return result;
}

// ---- JSON <-> Lua ---------------------------------------------------------------------------

std::string ToJsonText(const ScriptValue& value, bool pretty) {
  // An invalid value has no Lua state to work on, so it is answered here.
  if (!value.valid()) return "null";
  lua_State* L = value.state();
  if (!lua_checkstack(L, 2)) throw std::runtime_error("JsonMapper.ToJson: Lua stack overflow");
  value.Push(L);
  try {
    Json j = LuaToJson(L, -1, "JsonMapper.ToJson");
    lua_pop(L, 1);
    return DumpJson(j, pretty);
  } catch (...) {
    lua_pop(L, 1);
    throw;
  }
}

// A member by key, or an element by 1-based index for arrays.
std::optional<JsonData> JsonMember(const JsonData& data, const ScriptValue& key) {
  if (!key.valid()) return std::nullopt;
  // Lua positions start at 1 and JsonData's at 0, so key 1 reads At(0). Zero and negative keys are
  // refused first, since the subtraction and the cast to size_t would turn them into huge
  // positions.
  if (key.type() == script::ScriptType::Number) {
    const auto index = key.As<int64_t>();
    if (index < 1) return std::nullopt;
    return data.At(static_cast<size_t>(index - 1));
  }
  if (key.type() == script::ScriptType::String) return data.Get(key.As<std::string>());
  // Keys of other types, such as booleans or tables, name nothing and give none instead of an
  // error.
  return std::nullopt;
}

// Results that push themselves: a JSON value as plain Lua values, and an engine object as the
// class the script asked for.
struct LuaJson {
  Json value;
};

// Pairs a wanted class with an object for the Converter below. Both are plain pointers without
// ownership, so the pair is meant to be pushed at once, not stored.
struct ObjectAs {
  // The class the script named, which need not be the object's own class.
  const script::detail::ClassInfo* cls = nullptr;
  Object* object = nullptr;
};

}  // namespace
}  // namespace hs

namespace hs::script {

// These specializations must be declared before the registrations below first use them, so the
// unnamed namespace is closed here and opened again afterwards.
template <>
struct Converter<hs::LuaJson> {
  static void push(lua_State* L, const hs::LuaJson& v) { hs::PushJson(L, v.value); }
};

template <>
struct Converter<hs::ObjectAs> {
  static void push(lua_State* L, const hs::ObjectAs& v) {
    // fromObject turns the object into a pointer of the wanted class. A null object, a missing
    // class, a class without this conversion and an object it does not accept all end as nil in
    // Lua.
    void* typed = v.object && v.cls && v.cls->fromObject ? v.cls->fromObject(v.object) : nullptr;
    if (!typed) {
      lua_pushnil(L);
      return;
    }
    // Passes both pointers: typed is the object seen as the wanted class, v.object the same one as
    // its engine base.
    detail::PushClassValue(L, *v.cls, typed, v.object, nullptr);
  }
};

}  // namespace hs::script

namespace hs {
namespace {

// Parameters of type Text can hold none, which the cipher and colour helpers pass through as none.
// The digest and Base64 entries take a plain view, as their helpers have no such case. Results are
// owned strings, so nothing returned refers to the argument's memory.
void RegisterStringExtension(ScriptDomain& d) {
  using Text = std::optional<std::string_view>;
  d.Class<StringExtension>("StringExtension")
      .StaticFunction(
          "AesEncrypt",
          [](Text str, std::string_view key) { return StringExtension::AesEncrypt(str, key); })
      .StaticFunction(
          "AesDecrypt",
          [](Text str, std::string_view key) { return StringExtension::AesDecrypt(str, key); })
      .StaticFunction("GetMD5_16", [](std::string_view v) { return StringExtension::GetMD5_16(v); })
      .StaticFunction("GetMD5_32", [](std::string_view v) { return StringExtension::GetMD5_32(v); })
      .StaticFunction("GetMD5_Base64",
                      [](std::string_view v) { return StringExtension::GetMD5_Base64(v); })
      .StaticFunction("ToBase64", [](std::string_view v) { return StringExtension::ToBase64(v); })
      .StaticFunction("FromBase64",
                      [](std::string_view v) { return StringExtension::FromBase64(v); })
      .StaticFunction("Color", [](Text v, Text hex) { return StringExtension::Color(v, hex); })
      .StaticFunction("Red", [](Text v) { return StringExtension::Red(v); })
      .StaticFunction("Glod", [](Text v) { return StringExtension::Glod(v); })
      .StaticFunction("Green", [](Text v) { return StringExtension::Green(v); })
      .StaticFunction("Yellow", [](Text v) { return StringExtension::Yellow(v); })
      .StaticFunction("White", [](Text v) { return StringExtension::White(v); })
      .StaticFunction("Black", [](Text v) { return StringExtension::Black(v); })
      .StaticFunction("Blue", [](Text v) { return StringExtension::Blue(v); })
      .StaticFunction("BlueSea", [](Text v) { return StringExtension::BlueSea(v); })
      .StaticFunction("Gray", [](Text v) { return StringExtension::Gray(v); });
}

// Every property is registered with a getter alone. DayOfWeek is converted to an int so that
// scripts compare it as a number.
void RegisterDateTime(ScriptDomain& d) {
  d.Class<DateTime>("DateTime")
      .Property("Year", &DateTime::Year)
      .Property("Month", &DateTime::Month)
      .Property("Day", &DateTime::Day)
      .Property("Hour", &DateTime::Hour)
      .Property("Minute", &DateTime::Minute)
      .Property("Second", &DateTime::Second)
      .Property("Millisecond", &DateTime::Millisecond)
      // Sunday 0 to Saturday 6.
      .Property("DayOfWeek", [](const DateTime& t) { return static_cast<int>(t.DayOfWeek()); })
      .Property("Ticks", &DateTime::Ticks)
      .Method("ToString", [](const DateTime& t, std::optional<std::string_view> format) {
        return t.ToString(format.value_or(""));
      });
}

// Several names are registered twice. The two GetLocalTime entries both take one argument and
// differ only in its type: a boolean chooses the unit of the current count, while a number is a
// time to format. GetTime, GetTimeMS and ToLocalDateTime differ in the number of arguments.
// timeOffset has only a getter, so scripts change it through SetTimeOffset and its range check.
void RegisterTimeExtenstion(ScriptDomain& d) {
  using T = TimeExtenstion;
  d.Class<TimeExtenstion>("TimeExtenstion")
      .StaticProperty("startTime", [] { return T::startTime; })
      .StaticProperty("timeOffset", [] { return T::timeOffset(); })
      .StaticFunction("SetTimeOffset", [](int64_t ms) { T::SetTimeOffset(ms); })
      .StaticFunction("GetTimeOffset", [] { return T::GetTimeOffset(); })
      .StaticFunction("GetLocalTime", [](bool isReturnMS) { return T::GetLocalTime(isReturnMS); })
      .StaticFunction("GetLocalTime", [](int64_t time) { return T::GetLocalTime(time); })
      .StaticFunction("GetNowTime", [](bool isReturnMS) { return T::GetNowTime(isReturnMS); })
      .StaticFunction("GetTime", [](int64_t target) { return T::GetTime(target); })
      .StaticFunction("GetTime",
                      [](int64_t target, int64_t now) { return T::GetTime(target, now); })
      .StaticFunction("GetTimeMS", [](int64_t target) { return T::GetTimeMS(target); })
      .StaticFunction("GetTimeMS",
                      [](int64_t target, int64_t now) { return T::GetTimeMS(target, now); })
      .StaticFunction("TimeFormat",
                      [](int64_t time, std::string_view format, std::optional<bool> isWeekDay) {
                        // Leaving out the last argument means no day name.
                        return T::TimeFormat(time, format, isWeekDay.value_or(false));
                      })
      .StaticFunction("WeekDayFormat",
                      [](std::optional<std::string_view> s) { return T::WeekDayFormat(s); })
      .StaticFunction("GetTimeDescSecond", [](int64_t s) { return T::GetTimeDescSecond(s); })
      .StaticFunction("GetTimeDescMs", [](int64_t ms) { return T::GetTimeDescMs(ms); })
      .StaticFunction("GetTimeFormatBySecond",
                      [](int64_t s) { return T::GetTimeFormatBySecond(s); })
      .StaticFunction("GetTimeFormatByMs", [](int64_t ms) { return T::GetTimeFormatByMs(ms); })
      .StaticFunction("GetYearMonthDay", [](int64_t time) { return T::GetYearMonthDay(time); })
      .StaticFunction("ToLocalDateTime", [](int64_t target) { return T::ToLocalDateTime(target); })
      .StaticFunction("ToLocalDateTime",
                      [](int64_t target, std::string_view format) {
                        return T::ToLocalDateTime(target, format);
                      })
      .StaticFunction("GetChatTimeDesc", [](int64_t time) { return T::GetChatTimeDesc(time); });
}

// GetMaxValue and GetMinValue are registered for two to five separate numbers and for one list,
// each a separate overload under the same name. seed is the one property here with a setter, so a
// script can write it directly or call SetSeed.
void RegisterUtility(ScriptDomain& d) {
  using U = Utility;
  d.Class<Utility>("Utility")
      .StaticFunction("GetMaxValue", [](float a, float b) { return U::GetMaxValue(a, b); })
      .StaticFunction("GetMaxValue",
                      [](float a, float b, float c) { return U::GetMaxValue(a, b, c); })
      .StaticFunction("GetMaxValue",
                      [](float a, float b, float c, float e) { return U::GetMaxValue(a, b, c, e); })
      .StaticFunction("GetMaxValue", [](float a, float b, float c, float e,
                                        float f) { return U::GetMaxValue(a, b, c, e, f); })
      .StaticFunction("GetMaxValue",
                      [](const std::vector<float>& values) { return U::GetMaxValue(values); })
      .StaticFunction("GetMinValue", [](float a, float b) { return U::GetMinValue(a, b); })
      .StaticFunction("GetMinValue",
                      [](float a, float b, float c) { return U::GetMinValue(a, b, c); })
      .StaticFunction("GetMinValue",
                      [](float a, float b, float c, float e) { return U::GetMinValue(a, b, c, e); })
      .StaticFunction("GetMinValue", [](float a, float b, float c, float e,
                                        float f) { return U::GetMinValue(a, b, c, e, f); })
      .StaticFunction("GetMinValue",
                      [](const std::vector<float>& values) { return U::GetMinValue(values); })
      .StaticFunction("CalcPageF", [](int32_t num, int32_t per) { return U::CalcPageF(num, per); })
      .StaticFunction("CalcPage", [](int32_t num, int32_t per) { return U::CalcPage(num, per); })
      // Lua has no references: `a, b = Utility.Swap(a, b)`.
      .StaticFunction("Swap",
                      [](ScriptValue a, ScriptValue b) {
                        // The pair in reverse order: Swap(1, 2) gives 2, 1. The caller's variables
                        // change only through its own assignment.
                        return std::tuple{b, a};
                      })
      .StaticProperty(
          "seed", [] { return U::seed(); }, [](int64_t v) { U::set_seed(v); })
      .StaticFunction("SetSeed", [](int64_t seed) { U::SetSeed(seed); })
      .StaticFunction("SeededRandom",
                      [](int32_t min, int32_t max) { return U::SeededRandom(min, max); })
      .StaticFunction("GetUserState", [](std::string_view num) { return U::GetUserState(num); })
      // A character code, or the first character of a text.
      .StaticFunction("CheckCharChinese",
                      [](int64_t code) {
                        // Must precede the narrowing to char16_t, which would silently drop the
                        // upper bits: 0x10041 would be tested as 0x0041, the letter A.
                        if (code < 0 || code > 0xFFFF) {
                          throw std::out_of_range("CheckCharChinese: " + std::to_string(code) +
                                                  " is not a 16-bit character code");
                        }
                        return U::CheckCharChinese(static_cast<char16_t>(code));
                      })
      .StaticFunction("CheckCharChinese",
                      [](std::string_view text) {
                        // text[0] needs at least one byte. That byte is later read as unsigned, so
                        // the first byte of 天, 0xE5, counts as 229; as a signed char it would be
                        // negative.
                        if (text.empty()) {
                          throw std::invalid_argument("CheckCharChinese: the text is empty");
                        }
                        // Every non-ASCII first byte starts a character of code 128 or more.
                        return U::CheckCharChinese(static_cast<unsigned char>(text[0]));
                      })
      .StaticFunction("CheckPhoneCn",
                      [](std::optional<std::string_view> phone) { return U::CheckPhoneCn(phone); })
      .StaticFunction("GetFormatSize", [](int64_t size, std::optional<std::string_view> space) {
        return U::GetFormatSize(size, space.value_or(""));
      });
}

// Dictionaries are plain Lua tables and are changed in place. TryAdd, AddOrReplace and AddRange
// return the same table, not a copy. All access is raw, so __index and __newindex of the table are
// not consulted.
void RegisterDictionaryExtension(ScriptDomain& d) {
  d.Class<DictionaryExtension>("DictionaryExtension")
      .StaticFunction("TryAdd",
                      [](TableArg dict, ScriptValue key, ScriptValue value) {
                        // An existing key keeps its value: TryAdd on {a = 1} with a and 2 leaves a
                        // at 1. A key that holds false counts as existing.
                        if (!RawHas(dict, key, "TryAdd")) RawSet(dict, key, value, "TryAdd");
                        return TableValue(dict);
                      })
      .StaticFunction("AddOrReplace",
                      [](TableArg dict, ScriptValue key, ScriptValue value) {
                        // A nil value removes the key, as any nil assignment does in Lua.
                        RawSet(dict, key, value, "AddOrReplace");
                        return TableValue(dict);
                      })
      .StaticFunction("GetValue",
                      [](TableArg dict, ScriptValue key, ScriptValue defaultValue) {
                        ScriptValue v = RawGet(dict, key, "GetValue");
                        // The default stands in only for nil; a stored false is returned as it is.
                        return v.IsNil() ? defaultValue : v;
                      })
      .StaticFunction("AddRange",
                      [](TableArg dict, TableArg values, std::optional<bool> replaceExisted) {
                        lua_State* L = dict.L;
                        // At most four slots are in use at once: the loop's key and value, a copy
                        // of the key, and a second copy for the lookup.
                        NeedStack(L, 5);
                        const bool replace = replaceExisted.value_or(false);
                        lua_pushnil(L);
                        // Each round starts with the key at -2 and the value at -1. Passing the
                        // same table twice still works, because then only existing keys are
                        // assigned, which lua_next permits.
                        while (lua_next(L, values.index) != 0) {
                          lua_pushvalue(L, -2);  // key
                          bool set = replace;
                          if (!set) {
                            // lua_rawget overwrites the key it looks up, so it gets its own copy
                            // and the one for lua_rawset survives.
                            lua_pushvalue(L, -1);
                            set = lua_rawget(L, dict.index) == LUA_TNIL;
                            lua_pop(L, 1);
                          }
                          // The stack holds key, value and key copy here. lua_rawset consumes the
                          // key copy and the pushed value; the other branch drops the key copy, so
                          // both leave just key and value.
                          if (set) {
                            lua_pushvalue(L, -2);  // value
                            lua_rawset(L, dict.index);
                          } else {
                            lua_pop(L, 1);
                          }
                          // Drops the value and leaves the key, from which lua_next continues.
                          lua_pop(L, 1);
                        }
                        return TableValue(dict);
                      })
      .StaticFunction(
          "RemoveValue",
          [](TableArg dict, ScriptValue key) { RawSet(dict, key, ScriptValue(), "RemoveValue"); })
      .StaticFunction("AsciiDictionary", [](TableArg dict) {
        lua_State* L = dict.L;
        NeedStack(L, 4);
        AsciiMap sorted;
        lua_pushnil(L);
        while (lua_next(L, dict.index) != 0) {
          try {
            // Keys are compared as text, so number 1 and string "1" become one entry. The pair
            // visited later wins, and Lua does not define the visiting order.
            sorted.insert_or_assign(TextAt(L, -2, "key"), TextAt(L, -1, "value"));
          } catch (...) {
            // Removes the loop's key and value, so the stack is as it was before the loop when the
            // exception leaves.
            lua_pop(L, 2);
            throw;
          }
          // The key left for lua_next is still the original one, since TextAt converted a copy; a
          // number turned into a string here would break the traversal.
          lua_pop(L, 1);
        }
        return PushOrdered(L, sorted);
      });
}

// Lists are Lua arrays; positions are 1-based as everywhere in Lua.
void RegisterListExtension(ScriptDomain& d) {
  // Top is the last element and Bottom the first. An empty list gives an empty ScriptValue instead
  // of an error. Where remove is offered it defaults to false, and the element is read before it
  // is removed.
  d.Class<ListExtension>("ListExtension")
      .StaticFunction("Top",
                      [](TableArg list, std::optional<bool> remove) {
                        const auto n = static_cast<lua_Integer>(list.size());
                        if (n == 0) return ScriptValue();
                        ScriptValue v = Element(list, n);
                        // Removing the last element moves nothing, unlike Bottom, which shifts all
                        // the others down by one.
                        if (remove.value_or(false)) RemoveElement(list, n);
                        return v;
                      })
      .StaticFunction("Bottom",
                      [](TableArg list, std::optional<bool> remove) {
                        if (list.size() == 0) return ScriptValue();
                        ScriptValue v = Element(list, 1);
                        if (remove.value_or(false)) RemoveElement(list, 1);
                        return v;
                      })
      .StaticFunction("Random",
                      [](std::optional<TableArg> list, std::optional<bool> remove) {
                        if (!list || list->size() == 0) return ScriptValue();
                        // RandomIndex counts from 0, Lua from 1: for three elements, index 2
                        // becomes position 3. The empty list is handled above, so there is an
                        // element to choose.
                        const auto i =
                            static_cast<lua_Integer>(ListExtension::RandomIndex(list->size())) + 1;
                        ScriptValue v = Element(*list, i);
                        if (remove.value_or(false)) RemoveElement(*list, i);
                        return v;
                      })
      .StaticFunction(
          "SeededRandom",
          [](std::optional<TableArg> list, int32_t seed) {
            // A missing list is treated like an empty one. This variant has no remove option and
            // leaves the list as it is.
            if (!list || list->size() == 0) return ScriptValue();
            const auto i =
                static_cast<lua_Integer>(ListExtension::SeededIndex(list->size(), seed)) + 1;
            return Element(*list, i);
          })
      .StaticFunction("RemoveAtAndReturnAt", [](std::optional<TableArg> list, int64_t index) {
        // Tested before the position, so an empty or missing list gives an empty result for any
        // position, while a list with elements throws for one outside it.
        if (!list || list->size() == 0) return ScriptValue();
        // Checked before it is made 0-based: index - 1 overflows for math.mininteger.
        if (index < 1 || static_cast<uint64_t>(index) > list->size()) {
          throw std::out_of_range("RemoveAtAndReturnAt: position " + std::to_string(index) +
                                  " is outside the list of " + std::to_string(list->size()) +
                                  " elements");
        }
        // Read first, because the removal overwrites this slot: for {10, 20, 30} and position 2
        // the result is 20 and the list becomes {10, 30}.
        ScriptValue v = Element(*list, index);
        RemoveElement(*list, index);
        return v;
      });
}

void RegisterJsonDataExtension(ScriptDomain& d) {
  d.Class<JsonDataExtension>("JsonDataExtension")
      .StaticFunction("ContainKey",
                      [](const JsonData* data, std::string_view key) {
                        // data is a pointer so that it can be null; a null one contains no key
                        // and, in GetValue below, has no value.
                        return data && JsonDataExtension::ContainKey(*data, key);
                      })
      .StaticFunction("GetValue", [](const JsonData* data, std::string_view key) {
        return data ? JsonDataExtension::GetValue(*data, key) : std::nullopt;
      });
}

// The base class is a template parameter because the choice is made at run time, while Class needs
// it as a type; RegisterSerializeDictionary instantiates both cases.
template <class Base>
void RegisterSerializeDictionaryOn(ScriptDomain& d) {
  d.Class<SerializeDictionary, Base>("SerializeDictionary")
      .Method("GetValue", [](SerializeDictionary& self,
                             std::string_view key) { return Ref<Object>(self.GetValue(key)); })
      // dict:Get(GameObject, "Icon"): the object when it is one of that class.
      .Method("Get", [](SerializeDictionary& self, script::TypeArg type, std::string_view key) {
        // A missing entry and an object of another class both reach the script as nil, decided in
        // the Converter of ObjectAs.
        return ObjectAs{type.info, self.GetValue(key)};
      });
}

void RegisterSerializeDictionary(ScriptDomain& d) {
  auto& registry = d.registry();
  // The base must already be known to the registry. Component is preferred, and Object serves
  // where only that one has been registered.
  if (registry.FindClass(script::detail::TypeId<Component>())) {
    RegisterSerializeDictionaryOn<Component>(d);
  } else if (registry.FindClass(script::detail::TypeId<Object>())) {
    RegisterSerializeDictionaryOn<Object>(d);
  } else {
    // Reached when neither base is registered, which is a mistake in the order of setup and not in
    // a script's input, hence logic_error.
    throw std::logic_error("register the engine object classes before SerializeDictionary");
  }
}

}  // namespace

// JsonData is the script's handle on a JSON value: Get reads one member or element, while ToTable
// converts the whole value to plain Lua values. The JsonMapper functions are registered here too,
// under dotted names.
void RegisterJsonBindings(ScriptDomain& d) {
  d.Class<JsonData>("JsonData")
      .Constructor()
      .StaticFunction("Parse", [](std::string_view text) { return JsonData::Parse(text); })
      .Method("IsNull", &JsonData::IsNull)
      .Method("IsBool", &JsonData::IsBool)
      .Method("IsNumber", &JsonData::IsNumber)
      .Method("IsInteger", &JsonData::IsInteger)
      .Method("IsString", &JsonData::IsString)
      .Method("IsArray", &JsonData::IsArray)
      .Method("IsObject", &JsonData::IsObject)
      .Property("Count", [](const JsonData& j) { return static_cast<int64_t>(j.Count()); })
      .Method("Contains", [](const JsonData& j, std::string_view key) { return j.Contains(key); })
      // data:Get("name") for a member, data:Get(1) for the first element of an array.
      .Method("Get", [](const JsonData& j, ScriptValue key) { return JsonMember(j, key); })
      .Method("Keys", &JsonData::Keys)
      .Method("AsBool", &JsonData::AsBool)
      .Method("AsInt", &JsonData::AsInt)
      .Method("AsDouble", &JsonData::AsDouble)
      .Method("AsString", &JsonData::AsString)
      .Method("Set",
              [](JsonData& j, std::string_view key, ScriptValue value) {
                // The value goes through JSON text and is parsed again, so what is stored is
                // separate from the Lua table: later changes to that table do not reach j. An
                // invalid value becomes JSON null.
                j.Set(key, JsonData(ParseJson(ToJsonText(value, false))));
              })
      .Method("Add",
              [](JsonData& j, ScriptValue value) {
                // The same conversion through text as in Set, so adding a large table costs a full
                // dump and parse.
                j.Add(JsonData(ParseJson(ToJsonText(value, false))));
              })
      .Method("Remove", [](JsonData& j, std::string_view key) { return j.Remove(key); })
      .Method("ToJson", [](const JsonData& j,
                           std::optional<bool> pretty) { return j.ToJson(pretty.value_or(false)); })
      .Method("ToTable", [](const JsonData& j) { return LuaJson{j.json()}; });

  // ToObject has two forms: text alone gives a generic JsonData, while a class before the text
  // gives an object of that class, filled by MapJson.
  d.Function("JsonMapper.ToObject", [](std::string_view text) { return JsonData::Parse(text); });
  d.Function("JsonMapper.ToObject", [](script::TypeArg type, std::string_view text) {
    // Looked up before the text is parsed, so a problem with the class shows first. The name
    // passed along identifies the calling function.
    const auto& cls = JsonClassOf(type, "JsonMapper.ToObject");
    return MapJson(cls, ParseJson(text));
  });
  d.Function("JsonMapper.ToJson", [](ScriptValue value, std::optional<bool> pretty) {
    // Compact text unless the script asks for the pretty form.
    return ToJsonText(value, pretty.value_or(false));
  });
}

// Classes come before those whose entries use them: DateTime before TimeExtenstion, which returns
// it, and JsonData before JsonDataExtension, which takes it. The caller must have registered the
// engine object classes already, or the SerializeDictionary step throws after the earlier steps
// have taken effect.
void RegisterUtilBindings(ScriptDomain& d) {
  RegisterStringExtension(d);
  RegisterDateTime(d);
  RegisterTimeExtenstion(d);
  RegisterUtility(d);
  RegisterDictionaryExtension(d);
  RegisterListExtension(d);
  RegisterJsonBindings(d);
  RegisterJsonDataExtension(d);
  RegisterSerializeDictionary(d);
  RegisterMiscExtensionBindings(d);
}

}  // namespace hs
