// The JSON mapper: records by field name to JSON text and back, on nlohmann JSON.
//
// A record lists its fields once, next to its definition and in its namespace:
//
//   struct DownAssetsInfo { std::string path; int64_t size = 0; };
//   HS_JSON_FIELDS(DownAssetsInfo, path, size)
//
// or, for keys that differ from the member names, by hand:
//
//   inline auto HsJsonFields(const DownAssetsInfo*) {
//     return std::tuple{hs::JsonField{"Path", &DownAssetsInfo::path}};
//   }
//
// Values: bool, integers, floating point, enumerations (as their integer), std::string, records,
// std::vector, std::map / std::unordered_map with text or integer keys, std::optional (null is
// none), JsonData and Json (kept as they are). Records are written with their fields in listed
// order. Reading a record ignores keys it does not list and leaves fields whose key is absent
// unchanged; arrays and maps are replaced whole. A null reads as the empty value of a
// non-optional type (0, "", empty list, a default record). JSON has no spelling for NaN and the
// infinities, and null would read back as another value: writing one is an error naming its
// place ("the number at $.a is inf").
//
// Errors throw JsonError naming what and where: "invalid JSON: ... at line 2, column 7 ..." for
// text that does not parse, "JSON value at $.files[2].size: expected an integer, got string" for
// values of the wrong kind.
//
// Copying, comparing and writing a value recurse once per level of nesting, so no value may nest
// deeper than kMaxJsonDepth: parsing, writing, JsonData::Set / Add and the conversions to and from
// Lua refuse deeper values with "JSON nesting deeper than 512 levels".
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hs {

// Objects keep their keys in document order.
using Json = nlohmann::ordered_json;

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <class T, class M>
struct JsonField {
  const char* name;
  M T::*member;
};
template <class T, class M>
JsonField(const char*, M T::*) -> JsonField<T, M>;

// Arrays and objects nested in each other: "[]" is one level, "[[1]]" two.
inline constexpr int kMaxJsonDepth = 512;

// The levels of arrays and objects in `value` (0 for a scalar), counted without recursion.
int JsonDepth(const Json& value);
// "JSON nesting deeper than 512 levels".
std::string JsonTooDeepText();

// Parses JSON text (a UTF-8 byte-order mark is skipped).
Json ParseJson(std::string_view text);
// Writes JSON text, compact or indented by two spaces. Text that is not UTF-8 and numbers that
// are NaN or infinite are errors.
std::string DumpJson(const Json& value, bool pretty = false);

// A JSON value for script access: members and elements by key and index, keys in document order.
class JsonData {
 public:
  JsonData() = default;  // null
  JsonData(Json value) : value_(std::move(value)) {}

  static JsonData Parse(std::string_view text) { return JsonData(ParseJson(text)); }
  std::string ToJson(bool pretty = false) const { return DumpJson(value_, pretty); }

  bool IsNull() const { return value_.is_null(); }
  bool IsBool() const { return value_.is_boolean(); }
  bool IsNumber() const { return value_.is_number(); }
  bool IsInteger() const { return value_.is_number_integer(); }
  bool IsString() const { return value_.is_string(); }
  bool IsArray() const { return value_.is_array(); }
  bool IsObject() const { return value_.is_object(); }

  // Elements of an array or members of an object; 0 for other values.
  size_t Count() const;
  bool Contains(std::string_view key) const;
  // Member or element, none when absent or when this value is not an object / array.
  std::optional<JsonData> Get(std::string_view key) const;
  std::optional<JsonData> At(size_t index) const;
  // The same with null for absence.
  JsonData operator[](std::string_view key) const { return Get(key).value_or(JsonData()); }
  JsonData operator[](size_t index) const { return At(index).value_or(JsonData()); }
  std::vector<std::string> Keys() const;

  // The value when it has that kind (integers read as doubles too), else none.
  std::optional<bool> AsBool() const;
  std::optional<int64_t> AsInt() const;
  std::optional<double> AsDouble() const;
  std::optional<std::string> AsString() const;

  // Set turns a null into an object and Add a null into an array; other kinds are an error, and
  // so is a value that would nest deeper than kMaxJsonDepth inside this one.
  void Set(std::string_view key, JsonData value);
  void Add(JsonData value);
  bool Remove(std::string_view key);

  const Json& json() const { return value_; }
  Json& json() { return value_; }

  friend bool operator==(const JsonData& a, const JsonData& b) { return a.value_ == b.value_; }

 private:
  Json value_;
};

namespace json_detail {

// Where a value sits in the document, formatted only for error messages.
struct Path {
  const Path* parent = nullptr;
  std::string_view key;
  size_t index = 0;
  bool isIndex = false;
  std::string str() const;
};

[[noreturn]] void Mismatch(const Path& path, const char* expected, const Json& got);

template <class T>
concept Record = requires {
  HsJsonFields(static_cast<const T*>(nullptr));
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <class K>
std::string KeyText(const K& key) {
  if constexpr (std::is_same_v<K, std::string>)
    return key;
  else
    return std::to_string(key);
}

template <class T>
Json Write(const T& value);

template <class T>
void Read(const Json& j, T& out, const Path& path);

template <class T>
Json Write(const T& value) {
  if constexpr (std::is_same_v<T, JsonData>) {
    return value.json();
  } else if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T>) {
    return Json(value);
  } else if constexpr (std::is_enum_v<T>) {
    return Json(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Json(value);
  } else if constexpr (IsOptional<T>::value) {
    return value ? Write(*value) : Json(nullptr);
  } else if constexpr (IsVector<T>::value) {
    Json a = Json::array();
    for (const auto& item : value) a.push_back(Write(item));
    return a;
  } else if constexpr (IsMap<T>::value) {
    Json o = Json::object();
    if constexpr (std::is_same_v<T, std::map<typename T::key_type, typename T::mapped_type>>) {
      for (const auto& [k, v] : value) o[KeyText(k)] = Write(v);
    } else {
      // Hash order is arbitrary: write sorted keys so the text is stable.
      std::vector<const typename T::value_type*> items;
      for (const auto& item : value) items.push_back(&item);
      std::sort(items.begin(), items.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
      for (const auto* item : items) o[KeyText(item->first)] = Write(item->second);
    }
    return o;
  } else if constexpr (Record<T>) {
    Json o = Json::object();
    std::apply([&](const auto&... field) { ((o[field.name] = Write(value.*(field.member))), ...); },
               HsJsonFields(static_cast<const T*>(nullptr)));
    return o;
  } else {
    static_assert(sizeof(T) == 0,
                  "type is not mapped to JSON: list its fields with HS_JSON_FIELDS");
  }
}

template <class T>
void ReadInteger(const Json& j, T& out, const Path& path) {
  if (j.is_number_unsigned()) {
    auto v = j.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
      Mismatch(path, "an integer in range", j);
    }
    out = static_cast<T>(v);
  } else if (j.is_number_integer()) {
    auto v = j.get<int64_t>();
    if ((std::is_unsigned_v<T> && v < 0) ||
        (std::is_signed_v<T> && (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                                 v > static_cast<int64_t>(std::numeric_limits<T>::max())))) {
      Mismatch(path, "an integer in range", j);
    }
    out = static_cast<T>(v);
  } else if (j.is_number_float()) {
    // 3.0 is an integer written by a tool that only knows doubles; 3.5 is not.
    double d = j.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d ||
        d < static_cast<double>(std::numeric_limits<T>::min()) ||
        d >= std::ldexp(1.0, std::numeric_limits<T>::digits)) {
      Mismatch(path, "an integer", j);
    }
    out = static_cast<T>(d);
  } else {
    Mismatch(path, "an integer", j);
  }
}

template <class K>
K KeyFrom(const std::string& text, const Path& path) {
  if constexpr (std::is_same_v<K, std::string>) {
    return text;
  } else {
    static_assert(std::is_integral_v<K>, "JSON map keys are text or integers");
    long long v = 0;
    try {
      size_t used = 0;
      v = std::stoll(text, &used);
      if (used != text.size()) Mismatch(path, "an integer key", Json(text));
    } catch (const std::logic_error&) {
      Mismatch(path, "an integer key", Json(text));
    }
    K key{};
    ReadInteger(Json(v), key, path);
    return key;
  }
}

template <class T>
void Read(const Json& j, T& out, const Path& path) {
  if constexpr (std::is_same_v<T, JsonData>) {
    out = JsonData(j);
  } else if constexpr (std::is_same_v<T, Json>) {
    out = j;
  } else if constexpr (IsOptional<T>::value) {
    if (j.is_null()) {
      out.reset();
    } else {
      // Keep an existing value so that overwriting a present record only changes listed keys.
      if (!out) out.emplace();
      Read(j, *out, path);
    }
  } else {
    if (j.is_null()) {
      out = T{};
      return;
    }
    if constexpr (std::is_same_v<T, bool>) {
      if (!j.is_boolean()) Mismatch(path, "a bool", j);
      out = j.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
      ReadInteger(j, out, path);
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!j.is_number()) Mismatch(path, "a number", j);
      out = j.get<T>();
    } else if constexpr (std::is_enum_v<T>) {
      std::underlying_type_t<T> v{};
      ReadInteger(j, v, path);
      out = static_cast<T>(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!j.is_string()) Mismatch(path, "a string", j);
      out = j.get<std::string>();
    } else if constexpr (IsVector<T>::value) {
      if (!j.is_array()) Mismatch(path, "an array", j);
      T items;
      items.reserve(j.size());
      for (size_t i = 0; i < j.size(); ++i) {
        typename T::value_type item{};
        Read(j[i], item, Path{&path, {}, i, true});
        items.push_back(std::move(item));
      }
      out = std::move(items);
    } else if constexpr (IsMap<T>::value) {
      if (!j.is_object()) Mismatch(path, "an object", j);
      T items;
      for (auto it = j.begin(); it != j.end(); ++it) {
        Path at{&path, it.key(), 0, false};
        typename T::mapped_type item{};
        Read(it.value(), item, at);
        items[KeyFrom<typename T::key_type>(it.key(), at)] = std::move(item);
      }
      out = std::move(items);
    } else if constexpr (Record<T>) {
      if (!j.is_object()) Mismatch(path, "an object", j);
      std::apply(
          [&](const auto&... field) {
            (
                [&] {
                  auto it = j.find(field.name);
                  if (it != j.end()) Read(*it, out.*(field.member), Path{&path, field.name});
                }(),
                ...);
          },
          HsJsonFields(static_cast<const T*>(nullptr)));
    } else {
      static_assert(sizeof(T) == 0,
                    "type is not mapped to JSON: list its fields with HS_JSON_FIELDS");
    }
  }
}

}  // namespace json_detail

template <class T>
Json ToJsonValue(const T& value) {
  return json_detail::Write(value);
}

template <class T>
std::string ToJson(const T& value, bool pretty = false) {
  return DumpJson(json_detail::Write(value), pretty);
}

// Fills `out` from a parsed value; absent record keys leave fields unchanged. All or nothing: on
// an error `out` keeps what it held.
template <class T>
void FromJsonValueOverwrite(const Json& value, T& out) {
  T changed = out;
  json_detail::Read(value, changed, json_detail::Path{});
  out = std::move(changed);
}

template <class T>
T FromJsonValue(const Json& value) {
  T out{};
  json_detail::Read(value, out, json_detail::Path{});
  return out;
}

template <class T>
T FromJson(std::string_view text) {
  return FromJsonValue<T>(ParseJson(text));
}

// Parses `text` into an existing record: keys present overwrite, absent keys leave fields as they
// are. On an error (text that does not parse, a value of the wrong kind) nothing changes.
template <class T>
void FromJsonOverwrite(std::string_view text, T& record) {
  FromJsonValueOverwrite(ParseJson(text), record);
}

}  // namespace hs

// ---- HS_JSON_FIELDS(Type, field, ...) ---------------------------------------------------------
#define HS_JSON_PARENS ()
// Each level of expansion allows one more field; this nesting allows 81.
#define HS_JSON_EXPAND(...) HS_JSON_EXPAND4(HS_JSON_EXPAND4(HS_JSON_EXPAND4(__VA_ARGS__)))
#define HS_JSON_EXPAND4(...) HS_JSON_EXPAND3(HS_JSON_EXPAND3(HS_JSON_EXPAND3(__VA_ARGS__)))
#define HS_JSON_EXPAND3(...) HS_JSON_EXPAND2(HS_JSON_EXPAND2(HS_JSON_EXPAND2(__VA_ARGS__)))
#define HS_JSON_EXPAND2(...) HS_JSON_EXPAND1(HS_JSON_EXPAND1(HS_JSON_EXPAND1(__VA_ARGS__)))
#define HS_JSON_EXPAND1(...) __VA_ARGS__
#define HS_JSON_FOR_EACH(T, ...) __VA_OPT__(HS_JSON_EXPAND(HS_JSON_FOR_EACH_STEP(T, __VA_ARGS__)))
#define HS_JSON_FOR_EACH_STEP(T, field, ...)            \
  , std::make_tuple(::hs::JsonField{#field, &T::field}) \
        __VA_OPT__(HS_JSON_FOR_EACH_AGAIN HS_JSON_PARENS(T, __VA_ARGS__))
#define HS_JSON_FOR_EACH_AGAIN() HS_JSON_FOR_EACH_STEP

#define HS_JSON_FIELDS(Type, ...)                                              \
  inline auto HsJsonFields(const Type*) {                                      \
    return std::tuple_cat(std::tuple<>() HS_JSON_FOR_EACH(Type, __VA_ARGS__)); \
  }
