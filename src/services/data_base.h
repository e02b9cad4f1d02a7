// The key-value store: one JSON text per key in the preferences store, with list and member
// access. It keeps no state of its own: every call reads or writes the preferences. Main thread.
// A key under which the preferences hold a number is no JSON of ours: every operation but Set
// refuses it with an error naming the key, and writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/json_mapper.h"

namespace hs {

class DataBase {
 public:
  // Writes the JSON text of `value` under `key`.
  template <class T>
  static void Set(std::string_view key, const T& value) {
    SetJson(key, ToJsonValue(value));
  }
  // The stored text mapped to a T; a key never written is the empty text, which the mapper
  // refuses ("invalid JSON: ...").
  template <class T>
  static T Get(std::string_view key) {
    return FromJson<T>(Text(key));
  }

  // Lists: the stored text as a JSON array; an empty or absent text is "[]". Indexes count from
  // 0 here; one outside the list is a std::out_of_range that names it.
  template <class T>
  static std::vector<T> GetList(std::string_view key) {
    return FromJsonValue<std::vector<T>>(ListOf(key));
  }
  template <class T>
  static T GetList(std::string_view key, int32_t index) {
    return FromJsonValue<T>(ListElement(key, index));
  }
  static int32_t GetListCount(std::string_view key);
  // Reads the list, appends `value` and writes the whole list back.
  template <class T>
  static void PushList(std::string_view key, const T& value) {
    PushListJson(key, ToJsonValue(value));
  }
  // Replaces element `index`; an index outside the list writes nothing.
  template <class T>
  static void SetList(std::string_view key, const T& value, int32_t index) {
    SetListJson(key, ToJsonValue(value), index);
  }

  // Members: the stored text as a JSON object, made when the key was never written. A key that
  // holds another kind of value fails with an error and nothing is written.
  template <class T>
  static void SetHash(std::string_view key, std::string_view hashKey, const T& value) {
    SetHashJson(key, hashKey, ToJsonValue(value));
  }
  // An absent member (or key) reads as JSON null, which maps to the empty value of T.
  template <class T>
  static T GetHash(std::string_view key, std::string_view hashKey) {
    return FromJsonValue<T>(GetHashJson(key, hashKey));
  }

  // The untyped forms the typed ones and the script bindings share. `base` is the number of the
  // first element in error messages (1 for the script).
  static std::string Text(std::string_view key);
  static void SetJson(std::string_view key, const Json& value);
  static Json GetJson(std::string_view key);
  static Json ListOf(std::string_view key);
  static Json ListElement(std::string_view key, int64_t index, int base = 0);
  static void PushListJson(std::string_view key, Json value);
  static void SetListJson(std::string_view key, Json value, int64_t index, int base = 0);
  static void SetHashJson(std::string_view key, std::string_view hashKey, Json value);
  static Json GetHashJson(std::string_view key, std::string_view hashKey);
};

}  // namespace hs
