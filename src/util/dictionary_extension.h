// Map helpers over std::unordered_map / std::map (any map with try_emplace and
// insert_or_assign), used by the loader, the hot update, the HTTP client and the services.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/data/encoding.h"

namespace hs {

// Ordinal order of text keys: UTF-16 code unit by code unit ("B" < "a" < "b").
struct OrdinalLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return encoding::CompareOrdinal(a, b) < 0;
  }
};

// A text map that iterates its keys in ordinal order.
using AsciiMap = std::map<std::string, std::string, OrdinalLess>;

class DictionaryExtension {
 public:
  // Adds the pair only when the key is absent.
  template <class Map, class K, class V>
  static Map& TryAdd(Map& dict, K&& key, V&& value) {
    dict.try_emplace(std::forward<K>(key), std::forward<V>(value));
    return dict;
  }

  template <class Map, class K, class V>
  static Map& AddOrReplace(Map& dict, K&& key, V&& value) {
    dict.insert_or_assign(std::forward<K>(key), std::forward<V>(value));
    return dict;
  }

  template <class Map>
  static typename Map::mapped_type GetValue(const Map& dict, const typename Map::key_type& key,
                                            typename Map::mapped_type defaultValue = {}) {
    auto it = dict.find(key);
    return it == dict.end() ? std::move(defaultValue) : it->second;
  }

  // Each pair in order: set when the key is absent, or always when replaceExisted.
  template <class Map, class Pairs>
  static Map& AddRange(Map& dict, const Pairs& values, bool replaceExisted) {
    for (const auto& [key, value] : values) {
      if (replaceExisted) {
        dict.insert_or_assign(key, value);
      } else {
        dict.try_emplace(key, value);
      }
    }
    return dict;
  }

  template <class Map>
  static void RemoveValue(Map& dict, const typename Map::key_type& key) {
    dict.erase(key);
  }

  // A copy whose iteration visits the keys in ordinal order; `dict` is not changed.
  template <class Map>
  static AsciiMap AsciiDictionary(const Map& dict) {
    AsciiMap sorted;
    for (const auto& [key, value] : dict)
      sorted.insert_or_assign(std::string(key), std::string(value));
    return sorted;
  }
};

}  // namespace hs
