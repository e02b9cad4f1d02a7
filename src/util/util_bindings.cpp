/*
 * Registers the utility classes and the JSON functions with a script domain, so that Lua code can
 * call them. RegisterUtilBindings runs the registration functions in turn; most entries are thin
 * lambdas that pick a C++ overload and fill in optional arguments. Dictionary and list helpers
 * work directly on the caller's table through the raw Lua API, so each has to leave the Lua stack
 * as it found it. Lua values stored in a JsonData travel through JSON text, and two small result
 * types, LuaJson and ObjectAs, do their conversion only when they are pushed. Bad arguments are
 * reported as C++ exceptions.
 */
#include "util/util_bindings.h"

#include "platform/json_lua.h"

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
#include "util/camera_extension_bindings.h"
#include "util/date_time.h"
#include "util/dictionary_extension.h"
#include "util/extension_method_bindings.h"
#include "util/json_data_extension.h"
#include "util/list_extension.h"
#include "util/misc_extension_bindings.h"
#include "util/serialize_dictionary.h"
#include "util/string_extension.h"
#include "util/texture_color_bindings.h"
#include "util/time_extenstion.h"
#include "util/utility.h"

namespace hs {
namespace {

using script::ScriptDomain;
using script::ScriptValue;
using script::TableArg;

// ---- Lua table helpers (raw access only: no metamethod may raise a Lua error here) ----------

void NeedStack(lua_State* L, int n) {
  // lua_checkstack reports failure by its result and does not raise, so the problem leaves as a
  // C++ exception and destructors on the way run.
  if (!lua_checkstack(L, n)) throw std::runtime_error("Lua stack overflow");
}

// Pushes `key` for a table operation; nil and NaN cannot be keys.
void PushKey(lua_State* L, const ScriptValue& key, const char* operation) {
  // An empty handle and a Lua nil are both refused. lua_rawset would raise a Lua error for a nil
  // key, and that must not happen inside these helpers.
  if (!key.valid() || key.IsNil()) {
    throw std::invalid_argument(std::string(operation) + ": the key is nil");
  }
  // The key has to be on the stack before its number value can be examined. On success it stays
  // there for the table operation that follows.
  key.Push(L);
  if (lua_type(L, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(L, -1))) {
    // The key is taken off again before the throw, so a refused key leaves the stack at its former
    // height.
    lua_pop(L, 1);
    throw std::invalid_argument(std::string(operation) + ": the key is NaN");
  }
}

// Returns the table the caller passed in, not a copy, so a script can chain calls on the same
// dictionary.
ScriptValue TableValue(const TableArg& t) {
  return ScriptValue::FromStack(t.L, t.index);
}

// t[key] without metamethods; nil when absent.
ScriptValue RawGet(const TableArg& t, const ScriptValue& key, const char* operation) {
  PushKey(t.L, key, operation);
  // lua_rawget replaces the key with the value found, so the single pop below restores the stack.
  // The key already lies on top when t.index is used, so that index must be absolute; a relative
  // one would now name another slot.
  lua_rawget(t.L, t.index);
  ScriptValue v = ScriptValue::FromStack(t.L, -1);
  lua_pop(t.L, 1);
  return v;
}

// Presence means not nil: a stored false counts as present, which a plain truth test in Lua would
// miss.
bool RawHas(const TableArg& t, const ScriptValue& key, const char* operation) {
  PushKey(t.L, key, operation);
  lua_rawget(t.L, t.index);
  const bool present = !lua_isnil(t.L, -1);
  lua_pop(t.L, 1);
  return present;
}

// An empty value handle is written as nil, and assigning nil deletes the entry in Lua. RemoveValue
// uses this by passing a default ScriptValue.
void RawSet(const TableArg& t, const ScriptValue& key, const ScriptValue& value,
            const char* operation) {
  PushKey(t.L, key, operation);
  if (value.valid()) {
    value.Push(t.L);
  } else {
    lua_pushnil(t.L);
  }
  // Pops both the key and the value, so no further cleanup is needed.
  lua_rawset(t.L, t.index);
}

// Reads position i, counted from 1, without metamethods. A position with no element gives nil, so
// callers that need a real element check the size first.
ScriptValue Element(const TableArg& t, lua_Integer i) {
  lua_rawgeti(t.L, t.index, i);
  ScriptValue v = ScriptValue::FromStack(t.L, -1);
  lua_pop(t.L, 1);
  return v;
}

// Removes element i (1-based) of an array, moving the later ones down, as table.remove does.
void RemoveElement(const TableArg& t, lua_Integer i) {
  // With four elements and i = 2, elements 3 and 4 move to positions 2 and 3 and position 4 is
  // cleared. For i = n the loop does not run and just the last slot is cleared. The list must not
  // be empty: with n = 0 the final write would go to index 0. The callers return early in that
  // case.
  const auto n = static_cast<lua_Integer>(t.size());
  for (lua_Integer k = i; k < n; ++k) {
    lua_rawgeti(t.L, t.index, k + 1);
    lua_rawseti(t.L, t.index, k);
  }
  // The last slot still holds a copy of the element that moved down, or the removed element
  // itself; writing nil there shortens the list by one.
  lua_pushnil(t.L);
  lua_rawseti(t.L, t.index, n);
}

// The text of a string or number value of an AsciiDictionary map (converted from a copy, since
// converting in place would disturb lua_next).
std::string TextAt(lua_State* L, int index, const char* what) {
  const int type = lua_type(L, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) {
    // Nothing has been pushed at this point, so the stack still ends with the caller's key and
    // value, which AsciiDictionary removes in its handler.
    throw std::invalid_argument(std::string("AsciiDictionary: a ") + what + " must be text, got " +
                                lua_typename(L, type));
  }
  lua_pushvalue(L, index);
  size_t n = 0;
  // The length comes from Lua, so zero bytes inside the text are kept. The copy is made before the
  // pop because the pointer is only guaranteed while the Lua value is on the stack.
  const char* s = lua_tolstring(L, -1, &n);
  std::string text(s, n);
  lua_pop(L, 1);
  return text;
}

// __pairs of an AsciiDictionary result: (key, value) in its order. Plain Lua API only.
int OrderedPairsStep(lua_State* L) {
  // The position is kept in the closure's upvalue, since the loop's control variable holds the
  // entry's key and not a number. It starts at 0, so the first call reads entry 1.
  const lua_Integer i = lua_tointeger(L, lua_upvalueindex(1)) + 1;
  lua_pushinteger(L, i);
  lua_replace(L, lua_upvalueindex(1));
  // One past the last entry the slot is nil, not a table; returning no results gives the loop a
  // nil control value, which ends it.
  if (lua_rawgeti(L, 1, i) != LUA_TTABLE) return 0;
  // Pushing the key moves the entry table from index -1 to -2, which is why the next read uses -2.
  lua_getfield(L, -1, "key");  // the entry tables have no metatable
  lua_getfield(L, -2, "value");
  return 2;
}
// Returns the three values a generic for loop expects: the step function, the list as its state
// and nil as the first control value. Each call makes a new closure with its own counter, so
// nested loops over one list do not disturb each other.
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
  // Inside the loop at most three of these slots are in use: the list, the current entry and one
  // field text.
  NeedStack(L, 5);
  // lua_createtable takes int sizes, so the count is clamped before the cast. The number only
  // preallocates space; the table can still grow beyond it.
  lua_createtable(L, static_cast<int>(std::min<size_t>(sorted.size(), INT32_MAX)), 0);
  lua_Integer i = 0;
  // The list takes over the iteration order of the map, with the first key at position 1. The
  // pre-increment of i in the last statement makes the positions start there.
  for (const auto& [key, value] : sorted) {
    lua_createtable(L, 0, 2);
    lua_pushlstring(L, key.data(), key.size());
    lua_setfield(L, -2, "key");
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, "value");
    lua_rawseti(L, -2, ++i);
  }
  // luaL_newmetatable returns 0 when the name is already registered in this Lua state, but pushes
  // the metatable in both cases. So __pairs is set once per state, and lua_setmetatable finds the
  // metatable on top either way.
  if (luaL_newmetatable(L, "hs.AsciiDictionary")) {
    lua_pushcfunction(L, &OrderedPairs);
    lua_setfield(L, -2, "__pairs");
  }
  lua_setmetatable(L, -2);
  // The handle is taken while the list is still on the stack; the pop afterwards removes the last
  // slot this function used.
  ScriptValue result = ScriptValue::FromStack(L, -1);
  lua_pop(L, 1);
  return result;
}

// ---- JSON <-> Lua ---------------------------------------------------------------------------

std::string ToJsonText(const ScriptValue& value, bool pretty) {
  // An empty handle is answered before value.state() is asked for, since there may be no Lua state
  // behind it.
  if (!value.valid()) return "null";
  lua_State* L = value.state();
  if (!lua_checkstack(L, 2)) throw std::runtime_error("JsonMapper.ToJson: Lua stack overflow");
  value.Push(L);
  try {
    // The whole value is converted to Json before any text is written. The function name passed
    // along is JsonMapper.ToJson even when the call comes from JsonData's Set or Add, which use
    // this function too.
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
  // The type of the key picks the lookup: a number is a position, a text is a member name, and a
  // key of another type finds nothing. The text "1" therefore names a member and is not read as a
  // position.
  if (!key.valid()) return std::nullopt;
  if (key.type() == script::ScriptType::Number) {
    const auto index = key.As<int64_t>();
    // Position 1 in the script is element 0 in the JsonData. Smaller positions are turned away
    // before the subtraction, because 0 - 1 cast to size_t would become the largest possible
    // index.
    if (index < 1) return std::nullopt;
    return data.At(static_cast<size_t>(index - 1));
  }
  if (key.type() == script::ScriptType::String) return data.Get(key.As<std::string>());
  return std::nullopt;
}

// Results that push themselves: a JSON value as plain Lua values, and an engine object as the
// class the script asked for.
struct LuaJson {
  // ToTable fills this from the JsonData's json(); building the Lua tables waits until the
  // converter below pushes the result.
  Json value;
};

// Carries the requested class next to the object that was found, so the class test can wait until
// the result is pushed. Neither pointer is owned, and a null object means that nothing was found.
struct ObjectAs {
  const script::detail::ClassInfo* cls = nullptr;
  Object* object = nullptr;
};

}  // namespace
}  // namespace hs

namespace hs::script {

// A template specialisation has to be declared in a namespace enclosing the primary template, so
// the unnamed namespace is closed before this and reopened after it. Both converters stand above
// the registration functions because a specialisation must be declared before the first use that
// would instantiate the template.
template <>
struct Converter<hs::LuaJson> {
  static void push(lua_State* L, const hs::LuaJson& v) { hs::PushJson(L, v.value); }
};

// This is where the class test of SerializeDictionary's Get happens, as ObjectAs arrives here
// untested.
template <>
struct Converter<hs::ObjectAs> {
  static void push(lua_State* L, const hs::ObjectAs& v) {
    // A missing object, a missing class, a class without a fromObject function and a conversion
    // that gives null all end in the nil below.
    void* typed = v.object && v.cls && v.cls->fromObject ? v.cls->fromObject(v.object) : nullptr;
    if (!typed) {
      lua_pushnil(L);
      return;
    }
    // v.cls can be dereferenced here: typed is non-null only when the class was present. The
    // object is passed in both forms, as a pointer to the requested class and as a plain Object.
    detail::PushClassValue(L, *v.cls, typed, v.object, nullptr);
  }
};

}  // namespace hs::script

namespace hs {
namespace {

// Parameters of type Text may be nil in the script and reach the helper as an empty optional. The
// digest and Base64 functions take a plain string_view instead, so for them the text is a required
// argument.
void RegisterStringExtension(ScriptDomain& d) {
  using Text = std::optional<std::string_view>;
  d.Class<StringExtension>("StringExtension",
                           "Text helpers: AES for short texts, MD5 digests in three forms, Base64 "
                           "of text and rich-text colour tags (UTF-8).")
      .StaticFunction(
          "AesEncrypt",
          [](Text str, std::string_view key) { return StringExtension::AesEncrypt(str, key); },
          {"`text` encrypted with AES-ECB (PKCS#7) under the 16-, 24- or 32-byte key, as Base64; "
           "nil for nil or \"\". Raises for another key length.",
           "text, key"})
      .StaticFunction(
          "AesDecrypt",
          [](Text str, std::string_view key) { return StringExtension::AesDecrypt(str, key); },
          {"The reverse of AesEncrypt; raises for text that is not Base64, not whole blocks, or a "
           "wrong key.",
           "text, key"})
      .StaticFunction("GetMD5_16", [](std::string_view v) { return StringExtension::GetMD5_16(v); },
                      {"The middle 16 digits of GetMD5_32.", "text"})
      .StaticFunction("GetMD5_32", [](std::string_view v) { return StringExtension::GetMD5_32(v); },
                      {"MD5 of the text's UTF-8 bytes as 32 upper-case hex digits.", "text"})
      .StaticFunction("GetMD5_Base64",
                      [](std::string_view v) { return StringExtension::GetMD5_Base64(v); },
                      {"MD5 of the text's UTF-8 bytes in Base64.", "text"})
      .StaticFunction("ToBase64", [](std::string_view v) { return StringExtension::ToBase64(v); },
                      {"Base64 of the text's UTF-8 bytes.", "text"})
      .StaticFunction("FromBase64",
                      [](std::string_view v) { return StringExtension::FromBase64(v); },
                      {"The text Base64 decodes to; raises when it is not Base64.", "text"})
      .StaticFunction("Color", [](Text v, Text hex) { return StringExtension::Color(v, hex); },
                      {"\"[color=#\" .. hex .. \"]\" .. text .. \"[/color]\"; `text` unchanged "
                       "when either is nil or empty.",
                       "text, hex"})
      .StaticFunction("Red", [](Text v) { return StringExtension::Red(v); },
                      {"`text` in the red colour tag.", "text"})
      .StaticFunction("Glod", [](Text v) { return StringExtension::Glod(v); },
                      {"`text` in the gold colour tag.", "text"})
      .StaticFunction("Green", [](Text v) { return StringExtension::Green(v); },
                      {"`text` in the green colour tag.", "text"})
      .StaticFunction("Yellow", [](Text v) { return StringExtension::Yellow(v); },
                      {"`text` in the yellow colour tag.", "text"})
      .StaticFunction("White", [](Text v) { return StringExtension::White(v); },
                      {"`text` in the white colour tag.", "text"})
      .StaticFunction("Black", [](Text v) { return StringExtension::Black(v); },
                      {"`text` in the black colour tag.", "text"})
      .StaticFunction("Blue", [](Text v) { return StringExtension::Blue(v); },
                      {"`text` in the blue colour tag.", "text"})
      .StaticFunction("BlueSea", [](Text v) { return StringExtension::BlueSea(v); },
                      {"`text` in the sea-blue colour tag.", "text"})
      .StaticFunction("Gray", [](Text v) { return StringExtension::Gray(v); },
                      {"`text` in the grey colour tag.", "text"});
}

// Scripts get a read-only view: each property has a getter and no setter, and no constructor is
// registered. Values come from other bindings, such as TimeExtenstion.startTime and
// ToLocalDateTime.
void RegisterDateTime(ScriptDomain& d) {
  d.Class<DateTime>("DateTime",
                    "A date and time in ticks from 0001-01-01, without a zone, in UTC or local "
                    "(TimeExtenstion.ToLocalDateTime gives local ones).")
      .Property("Year", &DateTime::Year, "Year.")
      .Property("Month", &DateTime::Month, "Month, 1 to 12.")
      .Property("Day", &DateTime::Day, "Day of the month.")
      .Property("Hour", &DateTime::Hour, "Hour, 0 to 23.")
      .Property("Minute", &DateTime::Minute, "Minute.")
      .Property("Second", &DateTime::Second, "Second.")
      .Property("Millisecond", &DateTime::Millisecond, "Millisecond.")
      // Sunday 0 to Saturday 6.
      .Property(
          "DayOfWeek", [](const DateTime& t) { return static_cast<int>(t.DayOfWeek()); },
          "Day of the week, 0 Sunday to 6 Saturday.")
      .Property("Ticks", &DateTime::Ticks, "100-nanosecond ticks since 0001-01-01.")
      .Method("ToString",
              [](const DateTime& t, std::optional<std::string_view> format) {
                // A missing format is passed on as an empty one, so nil and "" give the same
                // result.
                return t.ToString(format.value_or(""));
              },
              {"The time as text in a date format pattern (yyyy, MM, dd, ddd, H, mm, ss, ...; "
               "none: \"G\"); "
               "raises for a bad pattern.",
               "format"});
}

// Some names are registered more than once. GetLocalTime differs by argument type: with a boolean
// it returns a count, with a number it returns text for that time. GetTime, GetTimeMS and
// ToLocalDateTime differ by the number of arguments. The declared parameter types of each lambda
// select the matching C++ overload.
void RegisterTimeExtenstion(ScriptDomain& d) {
  using T = TimeExtenstion;
  // startTime and timeOffset have getters only; a script changes the offset through SetTimeOffset,
  // where the range check takes place.
  d.Class<TimeExtenstion>("TimeExtenstion",
                          "The shell's clock and its Chinese time texts; \"now\" and the zone come "
                          "from the run's settings.")
      .StaticProperty(
          "startTime", [] { return T::startTime; },
          "1970-01-01 00:00:00 without a zone; local counts are measured from it.")
      .StaticProperty(
          "timeOffset", [] { return T::timeOffset(); },
          "Local count minus the reference time in milliseconds; 0 until SetTimeOffset.")
      .StaticFunction(
          "SetTimeOffset", [](int64_t ms) { T::SetTimeOffset(ms); },
          {"Takes `ms` as the reference (server) time in milliseconds: timeOffset becomes "
           "the local count minus it; raises (keeping the old offset) when that does "
           "not fit in 64 bits.",
           "ms"})
      .StaticFunction(
          "GetTimeOffset", [] { return T::GetTimeOffset(); }, "timeOffset as a number.")
      .StaticFunction(
          "GetLocalTime", [](bool isReturnMS) { return T::GetLocalTime(isReturnMS); },
          {"Local wall-clock time minus startTime, in milliseconds with isReturnMS, else seconds.",
           "isReturnMS"})
      .StaticFunction("GetLocalTime", [](int64_t time) { return T::GetLocalTime(time); },
                      {"Unix milliseconds as local \"yyyy-MM-dd H:mm:ss\".", "time"})
      .StaticFunction("GetNowTime", [](bool isReturnMS) { return T::GetNowTime(isReturnMS); },
                      {"The local count corrected by timeOffset (milliseconds with isReturnMS, "
                       "else seconds); raises when that leaves 64 bits.",
                       "isReturnMS"})
      .StaticFunction("GetTime", [](int64_t target) { return T::GetTime(target); },
                      {"Remaining time from now to `target` (seconds) as \"5秒\", \"3分\", "
                       "\"2小时\" or \"1天\"; nil when past.",
                       "target"})
      .StaticFunction("GetTime",
                      [](int64_t target, int64_t now) { return T::GetTime(target, now); },
                      {"Remaining time from `now` to `target` (seconds) as \"5秒\", \"3分\", "
                       "\"2小时\" or \"1天\"; nil when past.",
                       "target, now"})
      .StaticFunction("GetTimeMS", [](int64_t target) { return T::GetTimeMS(target); },
                      {"As GetTime(target) with `target` in milliseconds.", "target"})
      .StaticFunction("GetTimeMS",
                      [](int64_t target, int64_t now) { return T::GetTimeMS(target, now); },
                      {"As GetTime(target, now) with both in milliseconds.", "target, now"})
      .StaticFunction("TimeFormat",
                      [](int64_t time, std::string_view format, std::optional<bool> isWeekDay) {
                        // The C++ function requires the flag, but a script may leave it out, and
                        // then no day name is added.
                        return T::TimeFormat(time, format, isWeekDay.value_or(false));
                      },
                      {"Unix seconds as a local date text in `format`; with isWeekDay a space and "
                       "the Chinese day name follow.",
                       "time, format, isWeekDay"})
      .StaticFunction("WeekDayFormat",
                      [](std::optional<std::string_view> s) { return T::WeekDayFormat(s); },
                      {"The Chinese name of an English day name (\"Monday\" -> \"星期一\"); \"\" "
                       "for nil or another text.",
                       "day"})
      .StaticFunction("GetTimeDescSecond", [](int64_t s) { return T::GetTimeDescSecond(s); },
                      {"A duration in seconds as its largest present unit and the next one "
                       "(\"1天1小时\", \"1分钟1秒\").",
                       "seconds"})
      .StaticFunction("GetTimeDescMs", [](int64_t ms) { return T::GetTimeDescMs(ms); },
                      {"A duration in milliseconds as its largest present unit and the next one "
                       "(\"1天1小时\").",
                       "ms"})
      .StaticFunction("GetTimeFormatBySecond",
                      [](int64_t s) { return T::GetTimeFormatBySecond(s); },
                      {"\"hh:mm:ss\" of the duration's hour, minute and second parts (whole days "
                       "are not shown).",
                       "seconds"})
      .StaticFunction(
          "GetTimeFormatByMs", [](int64_t ms) { return T::GetTimeFormatByMs(ms); },
          {"\"hh:mm:ss\" of a duration in milliseconds (whole days are not shown).", "ms"})
      .StaticFunction("GetYearMonthDay", [](int64_t time) { return T::GetYearMonthDay(time); },
                      {"Unix milliseconds as the local date \"yyyy-MM-dd\".", "time"})
      .StaticFunction("ToLocalDateTime", [](int64_t target) { return T::ToLocalDateTime(target); },
                      {"Unix milliseconds as a local DateTime.", "target"})
      .StaticFunction("ToLocalDateTime",
                      [](int64_t target, std::string_view format) {
                        return T::ToLocalDateTime(target, format);
                      },
                      {"Unix milliseconds as local text in the date format pattern `format`.",
                       "target, format"})
      .StaticFunction(
          "GetChatTimeDesc", [](int64_t time) { return T::GetChatTimeDesc(time); },
          {"A chat time stamp of Unix milliseconds: \"H:mm:ss\" today, \"昨天 H:mm:ss\", "
           "the day name two days back, else \"M月dd日 H:mm:ss\" (days compared by day "
           "of the week).",
           "time"});
}

// Two to five values have an entry each, and a table goes to the list overload. The lambdas skip
// the parameter name d because it is the domain here, while the help texts show scripts a, b, c,
// d. The values are float parameters, so a large integer such as 16777217 arrives as 16777216.
void RegisterUtility(ScriptDomain& d) {
  using U = Utility;
  d.Class<Utility>(
       "Utility",
       "General helpers: largest and smallest value, page counts, swap, a seeded random sequence "
       "the same on every device, identity and phone checks, size texts.")
      .StaticFunction("GetMaxValue", [](float a, float b) { return U::GetMaxValue(a, b); },
                      {"The largest of the values (NaN orders before every number).", "a, b"})
      .StaticFunction("GetMaxValue",
                      [](float a, float b, float c) { return U::GetMaxValue(a, b, c); },
                      {"The largest of the values.", "a, b, c"})
      .StaticFunction("GetMaxValue",
                      [](float a, float b, float c, float e) { return U::GetMaxValue(a, b, c, e); },
                      {"The largest of the values.", "a, b, c, d"})
      .StaticFunction(
          "GetMaxValue",
          [](float a, float b, float c, float e, float f) { return U::GetMaxValue(a, b, c, e, f); },
          {"The largest of the values.", "a, b, c, d, e"})
      .StaticFunction("GetMaxValue",
                      [](const std::vector<float>& values) { return U::GetMaxValue(values); },
                      {"The largest value of the list; raises for an empty list.", "values"})
      .StaticFunction("GetMinValue", [](float a, float b) { return U::GetMinValue(a, b); },
                      {"The smallest of the values.", "a, b"})
      .StaticFunction("GetMinValue",
                      [](float a, float b, float c) { return U::GetMinValue(a, b, c); },
                      {"The smallest of the values.", "a, b, c"})
      .StaticFunction("GetMinValue",
                      [](float a, float b, float c, float e) { return U::GetMinValue(a, b, c, e); },
                      {"The smallest of the values.", "a, b, c, d"})
      .StaticFunction(
          "GetMinValue",
          [](float a, float b, float c, float e, float f) { return U::GetMinValue(a, b, c, e, f); },
          {"The smallest of the values.", "a, b, c, d, e"})
      .StaticFunction("GetMinValue",
                      [](const std::vector<float>& values) { return U::GetMinValue(values); },
                      {"The smallest value of the list; raises for an empty list.", "values"})
      .StaticFunction(
          "CalcPageF", [](int32_t num, int32_t per) { return U::CalcPageF(num, per); },
          {"Pages for `num` items of `per` per page, as a number rounded up; raises for per 0.",
           "num, per"})
      .StaticFunction(
          "CalcPage", [](int32_t num, int32_t per) { return U::CalcPage(num, per); },
          {"Pages for `num` items of `per` per page, as an integer rounded up; raises for per 0.",
           "num, per"})
      // Lua has no references: `a, b = Utility.Swap(a, b)`.
      .StaticFunction("Swap",
                      [](ScriptValue a, ScriptValue b) {
                        // The tuple becomes two Lua results, b first. The values are passed
                        // through as handles, so any type can be swapped.
                        return std::tuple{b, a};
                      },
                      {"Returns b, a.", "a, b"})
      .StaticProperty(
          "seed", [] { return U::seed(); }, [](int64_t v) { U::set_seed(v); },
          "The seeded generator's state (0 in a new run).")
      .StaticFunction("SetSeed", [](int64_t seed) { U::SetSeed(seed); },
                      {"Restarts the seeded sequence from `seed`.", "seed"})
      .StaticFunction(
          "SeededRandom", [](int32_t min, int32_t max) { return U::SeededRandom(min, max); },
          {"The next number of the seeded sequence in [min, max), the same on every device.",
           "min, max"})
      .StaticFunction("GetUserState", [](std::string_view num) { return U::GetUserState(num); },
                      {"Adult or minor text for a 15- or 18-character resident identity number on "
                       "today's date (\"\" for \"\"); raises for other lengths or a bad date.",
                       "idNumber"})
      // A character code, or the first character of a text.
      .StaticFunction(
          "CheckCharChinese",
          [](int64_t code) {
            // The test runs on the full 64-bit value because the cast to char16_t keeps only the
            // low 16 bits: 65601 would turn into 65, the letter A.
            if (code < 0 || code > 0xFFFF) {
              throw std::out_of_range("CheckCharChinese: " + std::to_string(code) +
                                      " is not a 16-bit character code");
            }
            return U::CheckCharChinese(static_cast<char16_t>(code));
          },
          {"Whether the character code (0 to 65535) is outside ASCII; raises outside that range.",
           "code"})
      .StaticFunction(
          "CheckCharChinese",
          [](std::string_view text) {
            // text[0] below needs a byte to read. The cast there goes through unsigned char
            // because char may be signed, and a byte such as 0xE4 must arrive as 228, not as a
            // negative number.
            if (text.empty()) {
              throw std::invalid_argument("CheckCharChinese: the text is empty");
            }
            // Every non-ASCII first byte starts a character of code 128 or more.
            return U::CheckCharChinese(static_cast<unsigned char>(text[0]));
          },
          {"Whether the text's first character is outside ASCII; raises for \"\".", "text"})
      .StaticFunction(
          "CheckPhoneCn",
          [](std::optional<std::string_view> phone) { return U::CheckPhoneCn(phone); },
          {"A message unless the text is exactly 11 characters long (nil when it is).", "phone"})
      .StaticFunction("GetFormatSize",
                      [](int64_t size, std::optional<std::string_view> space) {
                        // Without a separator the unit follows the digits directly: 1536 gives
                        // "1.5KB", and with " " it gives "1.5 KB".
                        return U::GetFormatSize(size, space.value_or(""));
                      },
                      {"\"1023B\", \"1.5KB\", \"2MB\", \"1.33GB\" (with `space` before the unit); "
                       "1 TiB and above: the digits.",
                       "size, space"});
}

// These helpers change the table the script passed in. Each one hands its own name to the raw
// helpers, so an error about a nil or NaN key tells the script which function was called.
void RegisterDictionaryExtension(ScriptDomain& d) {
  d.Class<DictionaryExtension>("DictionaryExtension",
                               "Helpers on tables used as dictionaries (raw access).")
      .StaticFunction(
          "TryAdd",
          [](TableArg dict, ScriptValue key, ScriptValue value) {
            // The key is pushed and checked twice, once for the lookup and once for the write. An
            // entry whose value is false is kept, as it counts as present.
            if (!RawHas(dict, key, "TryAdd")) RawSet(dict, key, value, "TryAdd");
            return TableValue(dict);
          },
          {"Sets dict[key] = value unless the key is present; returns dict.", "dict, key, value"})
      .StaticFunction("AddOrReplace",
                      [](TableArg dict, ScriptValue key, ScriptValue value) {
                        // A nil value deletes the key, whether it arrives as an empty handle or as
                        // a Lua nil, since both are written as nil.
                        RawSet(dict, key, value, "AddOrReplace");
                        return TableValue(dict);
                      },
                      {"Sets dict[key] = value; returns dict.", "dict, key, value"})
      .StaticFunction("GetValue",
                      [](TableArg dict, ScriptValue key, ScriptValue defaultValue) {
                        ScriptValue v = RawGet(dict, key, "GetValue");
                        // Only nil selects the default. A stored false is returned as it is,
                        // unlike with the Lua idiom dict[key] or defaultValue, which would replace
                        // it.
                        return v.IsNil() ? defaultValue : v;
                      },
                      {"dict[key], or defaultValue when absent.", "dict, key, defaultValue"})
      .StaticFunction("AddRange",
                      [](TableArg dict, TableArg values, std::optional<bool> replaceExisted) {
                        lua_State* L = dict.L;
                        // At most four slots are in use in the loop: the key and value from
                        // lua_next, a copy of the key, and a second copy for the lookup or a copy
                        // of the value for the write.
                        NeedStack(L, 5);
                        const bool replace = replaceExisted.value_or(false);
                        // A nil key starts the traversal. Each lua_next pops the previous key and
                        // pushes the next key with its value; at the end it pushes nothing, so the
                        // stack is balanced after the loop.
                        lua_pushnil(L);
                        while (lua_next(L, values.index) != 0) {
                          lua_pushvalue(L, -2);  // key
                          bool set = replace;
                          // Without replaceExisted the entry is written only if dict has nothing
                          // under the key. lua_rawget consumes the second key copy and leaves its
                          // result, which the pop removes.
                          if (!set) {
                            lua_pushvalue(L, -1);
                            set = lua_rawget(L, dict.index) == LUA_TNIL;
                            lua_pop(L, 1);
                          }
                          if (set) {
                            // The stack is key, value, key copy here, so -2 is the value.
                            // lua_rawset then pops the two copies. If both arguments are the same
                            // table, this only assigns to keys that already exist, which lua_next
                            // permits during a traversal.
                            lua_pushvalue(L, -2);  // value
                            lua_rawset(L, dict.index);
                          } else {
                            // Drops the unused key copy, so both branches leave just the key and
                            // value of lua_next.
                            lua_pop(L, 1);
                          }
                          // Removes the value but leaves the key, which the next lua_next needs to
                          // go on from.
                          lua_pop(L, 1);
                        }
                        return TableValue(dict);
                      },
                      {"Copies the entries of `values` into `dict`, replacing present keys only "
                       "with replaceExisted; returns dict.",
                       "dict, values, replaceExisted"})
      .StaticFunction(
          "RemoveValue",
          [](TableArg dict, ScriptValue key) { RawSet(dict, key, ScriptValue(), "RemoveValue"); },
          {"Removes dict[key].", "dict, key"})
      .StaticFunction("AsciiDictionary",
                      [](TableArg dict) {
                        lua_State* L = dict.L;
                        // The loop uses three slots at most: the key, the value and the copy that
                        // TextAt makes.
                        NeedStack(L, 4);
                        AsciiMap sorted;
                        lua_pushnil(L);
                        while (lua_next(L, dict.index) != 0) {
                          try {
                            // Number keys become text, so the keys 1 and "1", distinct in Lua,
                            // meet here, and the one visited later wins; Lua does not define which
                            // that is. The two TextAt calls may run in either order because each
                            // leaves the stack unchanged.
                            sorted.insert_or_assign(TextAt(L, -2, "key"), TextAt(L, -1, "value"));
                          } catch (...) {
                            // Removes the key and value that lua_next pushed, so a key or value of
                            // the wrong type does not leave them behind.
                            lua_pop(L, 2);
                            throw;
                          }
                          lua_pop(L, 1);
                        }
                        // lua_next has popped the last key by now, so the ordered list is built on
                        // the same stack height the function started with.
                        return PushOrdered(L, sorted);
                      },
                      {"The entries (keys and values must be texts) as a list of {key, value} "
                       "tables in ASCII order of the keys.",
                       "dict"});
}

// Lists are Lua arrays; positions are 1-based as everywhere in Lua.
void RegisterListExtension(ScriptDomain& d) {
  d.Class<ListExtension>("ListExtension", "Helpers on tables used as lists (1-based).")
      .StaticFunction(
          "Top",
          [](TableArg list, std::optional<bool> remove) {
            const auto n = static_cast<lua_Integer>(list.size());
            // The early return also protects RemoveElement, which needs at least one element.
            if (n == 0) return ScriptValue();
            ScriptValue v = Element(list, n);
            // The element was read before this, as the removal clears its slot. No other element
            // moves, since the last position is the one removed.
            if (remove.value_or(false)) RemoveElement(list, n);
            return v;
          },
          {"The last element (removed with remove), or nil for an empty list.", "list, remove"})
      .StaticFunction(
          "Bottom",
          [](TableArg list, std::optional<bool> remove) {
            if (list.size() == 0) return ScriptValue();
            ScriptValue v = Element(list, 1);
            // The remaining elements all move down by one, so removing from this end costs time in
            // proportion to the length of the list, while Top's removal does not.
            if (remove.value_or(false)) RemoveElement(list, 1);
            return v;
          },
          {"The first element (removed with remove), or nil for an empty list.", "list, remove"})
      .StaticFunction("Random",
                      [](std::optional<TableArg> list, std::optional<bool> remove) {
                        // The list itself may be nil here, which counts as empty; Top and Bottom
                        // require a table.
                        if (!list || list->size() == 0) return ScriptValue();
                        // RandomIndex counts from 0 and Lua from 1, hence the added 1: index 0
                        // means the first element.
                        const auto i =
                            static_cast<lua_Integer>(ListExtension::RandomIndex(list->size())) + 1;
                        ScriptValue v = Element(*list, i);
                        // The same position i is used for reading and for removing, so the element
                        // taken out is the one returned. Later elements close the gap.
                        if (remove.value_or(false)) RemoveElement(*list, i);
                        return v;
                      },
                      {"A random element (removed with remove), or nil.", "list, remove"})
      .StaticFunction(
          "SeededRandom",
          [](std::optional<TableArg> list, int32_t seed) {
            // A nil or empty list returns before SeededIndex is called, so it is not asked to
            // choose from zero elements.
            if (!list || list->size() == 0) return ScriptValue();
            const auto i =
                static_cast<lua_Integer>(ListExtension::SeededIndex(list->size(), seed)) + 1;
            // The element is only read; this function has no remove argument and leaves the list
            // unchanged.
            return Element(*list, i);
          },
          {"An element chosen by the seeded sequence from `seed`, or nil.", "list, seed"})
      .StaticFunction("RemoveAtAndReturnAt",
                      [](std::optional<TableArg> list, int64_t index) {
                        // An empty or missing list is answered before the index is looked at, so
                        // it gives nil for an index of any value instead of raising.
                        if (!list || list->size() == 0) return ScriptValue();
                        // Checked before it is made 0-based: index - 1 overflows for
                        // math.mininteger.
                        if (index < 1 || static_cast<uint64_t>(index) > list->size()) {
                          throw std::out_of_range("RemoveAtAndReturnAt: position " +
                                                  std::to_string(index) +
                                                  " is outside the list of " +
                                                  std::to_string(list->size()) + " elements");
                        }
                        // The value is held in v before the shift overwrites its slot: removing
                        // position 2 from {a, b, c} returns b and leaves {a, c}.
                        ScriptValue v = Element(*list, index);
                        RemoveElement(*list, index);
                        return v;
                      },
                      {"Removes element `index` (1-based) and returns it; nil for an empty list, "
                       "raises for an index outside it.",
                       "list, index"});
}

void RegisterJsonDataExtension(ScriptDomain& d) {
  d.Class<JsonDataExtension>("JsonDataExtension", "Helpers on JsonData values.")
      .StaticFunction("ContainKey",
                      [](const JsonData* data, std::string_view key) {
                        // The data parameter is a pointer so that a script can pass nil. The null
                        // test comes first because ContainKey is given the dereferenced value.
                        return data && JsonDataExtension::ContainKey(*data, key);
                      },
                      {"Whether the JSON object has the member `key`; false for nil.", "data, key"})
      .StaticFunction("GetValue",
                      [](const JsonData* data, std::string_view key) {
                        // A null data pointer gives the same result as a missing member, so
                        // scripts can chain lookups without testing each step.
                        return data ? JsonDataExtension::GetValue(*data, key) : std::nullopt;
                      },
                      {"The member `key` of the JSON object, or nil.", "data, key"});
}

// The base class is a template argument and so is fixed at compile time, while the classes known
// to the domain are found only at run time. Both variants are therefore compiled, and
// RegisterSerializeDictionary calls one of them.
template <class Base>
void RegisterSerializeDictionaryOn(ScriptDomain& d) {
  d.Class<SerializeDictionary, Base>("SerializeDictionary",
                                     "Engine objects stored by name with a scene object.")
      .Method("GetValue",
              [](SerializeDictionary& self, std::string_view key) {
                return Ref<Object>(self.GetValue(key));
              },
              {"The object stored under `key`, or nil (also once destroyed).", "key"})
      // dict:Get(GameObject, "Icon"): the object when it is one of that class.
      .Method("Get",
              [](SerializeDictionary& self, script::TypeArg type, std::string_view key) {
                // No class test happens here; the pair goes to the ObjectAs converter, which
                // pushes nil when the object is not of the requested class.
                return ObjectAs{type.info, self.GetValue(key)};
              },
              {"The object stored under `key` when it is a live object of class `type`, else nil.",
               "type, key"});
}

// Component is preferred as the base and Object is the fallback for a domain that has only that
// class. With neither registered there is no base to attach to, so this throws and the engine
// object classes have to be registered earlier.
void RegisterSerializeDictionary(ScriptDomain& d) {
  auto& registry = d.registry();
  if (registry.FindClass(script::detail::TypeId<Component>())) {
    RegisterSerializeDictionaryOn<Component>(d);
  } else if (registry.FindClass(script::detail::TypeId<Object>())) {
    RegisterSerializeDictionaryOn<Object>(d);
  } else {
    throw std::logic_error("register the engine object classes before SerializeDictionary");
  }
}

}  // namespace

// Stands outside the unnamed namespace, unlike the other registration functions above it, so the
// JSON classes and functions can be registered without the remaining utilities.
void RegisterJsonBindings(ScriptDomain& d) {
  d.Class<JsonData>("JsonData", "A JSON value (null, boolean, number, text, array or object).")
      .Constructor("A new JSON null.")
      .StaticFunction("Parse", [](std::string_view text) { return JsonData::Parse(text); },
                      {"The JSON value of `text`; raises for text that does not parse.", "text"})
      .Method("IsNull", &JsonData::IsNull, "True for null.")
      .Method("IsBool", &JsonData::IsBool, "True for a boolean.")
      .Method("IsNumber", &JsonData::IsNumber, "True for a number.")
      .Method("IsInteger", &JsonData::IsInteger, "True for an integer.")
      .Method("IsString", &JsonData::IsString, "True for a text.")
      .Method("IsArray", &JsonData::IsArray, "True for an array.")
      .Method("IsObject", &JsonData::IsObject, "True for an object.")
      .Property(
          "Count", [](const JsonData& j) { return static_cast<int64_t>(j.Count()); },
          "Number of elements of an array or members of an object.")
      .Method("Contains", [](const JsonData& j, std::string_view key) { return j.Contains(key); },
              {"Whether the object has the member `key`.", "key"})
      // data:Get("name") for a member, data:Get(1) for the first element of an array.
      .Method(
          "Get", [](const JsonData& j, ScriptValue key) { return JsonMember(j, key); },
          {"The member `key` (a text) or element `key` (a number, 1-based) as a JsonData, or nil.",
           "key"})
      .Method("Keys", &JsonData::Keys, "The member names of an object.")
      .Method("AsBool", &JsonData::AsBool, "The value as a boolean when it is one, else nil.")
      .Method("AsInt", &JsonData::AsInt, "The value as an integer when it is one, else nil.")
      .Method("AsDouble", &JsonData::AsDouble,
              "The value as a number (integers too) when it is one, else nil.")
      .Method("AsString", &JsonData::AsString, "The value as a text when it is one, else nil.")
      .Method("Set",
              [](JsonData& j, std::string_view key, ScriptValue value) {
                // The Lua value is written as JSON text and parsed again, so the member is
                // independent of the Lua table it came from and later changes to that table do not
                // show. An empty handle is stored as a JSON null and does not delete the member;
                // Remove does that.
                j.Set(key, JsonData(ParseJson(ToJsonText(value, false))));
              },
              {"Sets the member `key` to the JSON form of a Lua value (a null becomes an object); "
               "raises for another kind or nesting deeper than 512 levels.",
               "key, value"})
      .Method("Add",
              [](JsonData& j, ScriptValue value) {
                // Uses the same route through text as Set. The argument is complete before Add is
                // called, so a value that cannot be converted leaves the array unchanged.
                j.Add(JsonData(ParseJson(ToJsonText(value, false))));
              },
              {"Appends the JSON form of a Lua value to the array (a null becomes an array); "
               "raises for another kind or nesting deeper than 512 levels.",
               "value"})
      .Method("Remove", [](JsonData& j, std::string_view key) { return j.Remove(key); },
              {"Removes the member `key`; returns whether it was there.", "key"})
      .Method("ToJson",
              [](const JsonData& j, std::optional<bool> pretty) {
                // Leaving out the argument gives the text without indentation.
                return j.ToJson(pretty.value_or(false));
              },
              {"The JSON text, indented with pretty.", "pretty"})
      .Method(
          "ToTable", [](const JsonData& j) { return LuaJson{j.json()}; },
          "The value as plain Lua values (tables, numbers, texts, booleans; null as nil).");

  // With a text alone the result is a JsonData to be explored step by step; the entry below, with
  // a class in front, returns a filled record instead.
  d.Function("JsonMapper.ToObject", [](std::string_view text) { return JsonData::Parse(text); },
             {"The JsonData of a JSON text; raises for text that does not parse.", "text"});
  d.Function("JsonMapper.ToObject",
             [](script::TypeArg type, std::string_view text) {
               // The record class is resolved before the text is parsed; MapJson then builds the
               // record from the parsed value.
               const auto& cls = JsonClassOf(type, "JsonMapper.ToObject");
               return MapJson(cls, ParseJson(text));
             },
             {"A JSON text mapped to the record class `type`; raises when it does not fit.",
              "type, text"});
  // Shares ToJsonText with JsonData's Set and Add, so an empty handle gives "null" here as well.
  d.Function("JsonMapper.ToJson",
             [](ScriptValue value, std::optional<bool> pretty) {
               return ToJsonText(value, pretty.value_or(false));
             },
             {"The JSON text of a Lua value or record (indented with pretty); raises for a value "
              "JSON cannot hold.",
              "value, pretty"});
}

// The engine object classes must already be in the domain, or RegisterSerializeDictionary throws
// and the steps after it do not run. DateTime is registered before TimeExtenstion, which returns
// DateTime values, and JsonData before JsonDataExtension, whose functions take it.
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
  RegisterCameraExtensionBindings(d);
  RegisterTextureColorBindings(d);
  RegisterExtensionMethodBindings(d);
}

}  // namespace hs
