/*
 * Checks key lookup on optional JSON values. Both helpers accept a missing value, a null, an array
 * or a string and then report no member instead of failing, and they must agree on each row of the
 * table.
 */
#include "util/json_data_extension.h"

#include <gtest/gtest.h>

namespace hs {
namespace {

TEST(JsonDataExtension, ContainKeyAndGetValue) {
  const JsonData data = JsonData::Parse(R"({"a": 1, "n": null, "o": {"b": [1, 2]}})");
  struct Case {
    std::optional<JsonData> data;
    std::string key;
    bool contains;
  };
  const std::vector<Case> cases = {
      {data, "a", true},
      {data, "n", true},  // present with a null value
      {data, "missing", false},
      {data, "b", false},  // members of members are not members
      {JsonData::Parse("[1, 2]"), "0", false},
      {JsonData::Parse("\"a\""), "a", false},
      {JsonData(), "a", false},
      {std::nullopt, "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonDataExtension::ContainKey(c.data, c.key), c.contains) << c.key;
    EXPECT_EQ(JsonDataExtension::GetValue(c.data, c.key).has_value(), c.contains) << c.key;
  }
  EXPECT_EQ(JsonDataExtension::GetValue(data, "a")->AsInt(), 1);
  // The result is itself an optional JSON value, so it can be passed straight back in to go down a
  // level.
  auto inner = JsonDataExtension::GetValue(data, "o");
  EXPECT_TRUE(JsonDataExtension::ContainKey(inner, "b"));
  EXPECT_EQ(JsonDataExtension::GetValue(inner, "b")->Count(), 2u);
  // The optional is filled and holds a JSON null, unlike the result for an absent key.
  EXPECT_TRUE(JsonDataExtension::GetValue(data, "n")->IsNull());
}

}  // namespace
}  // namespace hs
