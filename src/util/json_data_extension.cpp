/*
 * Answers member tests and lookups on JsonData, with the optional forms treating an empty optional
 * like a missing member and passing the rest on to the plain forms.
 */
#include "util/json_data_extension.h"

namespace hs {

bool JsonDataExtension::ContainKey(const JsonData& data, std::string_view key) {
  return data.IsObject() && data.Contains(key);
}

bool JsonDataExtension::ContainKey(const std::optional<JsonData>& data, std::string_view key) {
  return data && ContainKey(*data, key);
}

std::optional<JsonData> JsonDataExtension::GetValue(const JsonData& data, std::string_view key) {
  // Tested first, so that Get runs only on an object that has the member.
  if (!ContainKey(data, key)) return std::nullopt;
  return data.Get(key);
}

std::optional<JsonData> JsonDataExtension::GetValue(const std::optional<JsonData>& data,
                                                    std::string_view key) {
  if (!data) return std::nullopt;
  return GetValue(*data, key);
}

}  // namespace hs
