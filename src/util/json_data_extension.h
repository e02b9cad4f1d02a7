// JSON value helpers: member tests and lookups that read absent or non-object values as "no".
#pragma once

#include <optional>
#include <string_view>

#include "platform/data/json_mapper.h"

namespace hs {

class JsonDataExtension {
 public:
  static bool ContainKey(const JsonData& data, std::string_view key);
  static bool ContainKey(const std::optional<JsonData>& data, std::string_view key);
  // The member when ContainKey holds, else none.
  static std::optional<JsonData> GetValue(const JsonData& data, std::string_view key);
  static std::optional<JsonData> GetValue(const std::optional<JsonData>& data,
                                          std::string_view key);
};

}  // namespace hs
