/*
 * Checks the map helpers on ordered and unordered maps: adding with and without replacement,
 * reading with a fallback, removing, merging a list of pairs, and copying into a map sorted by
 * UTF-16 code units. The adding helpers change the caller's map and return that same map, so the
 * tests compare addresses as well as contents. The sorted copy must leave its source as it was.
 */
#include "util/dictionary_extension.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace hs {
namespace {

TEST(DictionaryExtension, AddReplaceGetRemove) {
  std::unordered_map<std::string, int> dict;
  EXPECT_EQ(&DictionaryExtension::TryAdd(dict, "a", 1), &dict);  // chains
  DictionaryExtension::TryAdd(dict, "a", 2);
  EXPECT_EQ(dict.at("a"), 1);  // an existing value stays
  EXPECT_EQ(&DictionaryExtension::AddOrReplace(dict, "a", 3), &dict);
  EXPECT_EQ(dict.at("a"), 3);
  DictionaryExtension::AddOrReplace(dict, "b", 4);

  EXPECT_EQ(DictionaryExtension::GetValue(dict, "b"), 4);
  // A missing key gives the caller's fallback or, without one, the zero value of the value type.
  EXPECT_EQ(DictionaryExtension::GetValue(dict, "missing"), 0);
  EXPECT_EQ(DictionaryExtension::GetValue(dict, "missing", -1), -1);

  DictionaryExtension::RemoveValue(dict, "a");
  // Removing an absent key does nothing, so callers need no check first.
  DictionaryExtension::RemoveValue(dict, "never there");
  EXPECT_EQ(dict, (std::unordered_map<std::string, int>{{"b", 4}}));

  // Default values of other kinds: none and false.
  std::map<int, std::shared_ptr<int>> pointers;
  EXPECT_EQ(DictionaryExtension::GetValue(pointers, 7), nullptr);
  std::map<std::string, bool> flags{{"on", true}};
  EXPECT_FALSE(DictionaryExtension::GetValue(flags, "off"));
  EXPECT_TRUE(DictionaryExtension::GetValue(flags, "on"));
}

TEST(DictionaryExtension, AddRange) {
  const std::vector<std::pair<std::string, int>> values = {{"a", 10}, {"c", 30}, {"c", 31}};
  struct Case {
    bool replace;
    std::map<std::string, int> result;
  };
  const std::vector<Case> cases = {
      {false, {{"a", 1}, {"b", 2}, {"c", 30}}},  // the first "c" wins, "a" stays
      {true, {{"a", 10}, {"b", 2}, {"c", 31}}},  // later pairs replace
  };
  for (const auto& c : cases) {
    std::map<std::string, int> dict{{"a", 1}, {"b", 2}};
    EXPECT_EQ(&DictionaryExtension::AddRange(dict, values, c.replace), &dict);
    EXPECT_EQ(dict, c.result) << c.replace;
  }
}

TEST(DictionaryExtension, AsciiDictionaryIteratesInOrdinalOrder) {
  struct Case {
    std::vector<std::string> keys, order;
  };
  // Code units decide, not language rules: Z (5A) comes before _ (5F) and a (61), and a10 before
  // a2 because digits compare one by one. In the last filled row the first units are 4E2D, D83D
  // and FF21.
  const std::vector<Case> cases = {
      {{"b", "B", "a"}, {"B", "a", "b"}},
      {{"a10", "a2", "a1", "_", "Z"}, {"Z", "_", "a1", "a10", "a2"}},
      // UTF-16 order: a surrogate pair (U+1F600) sorts before U+FF21, unlike UTF-8 byte order.
      {{"\uFF21", "\U0001F600", "中"}, {"中", "\U0001F600", "\uFF21"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::unordered_map<std::string, std::string> dict;
    for (const auto& k : c.keys) dict[k] = "v" + k;
    // Copied before the call, so that a change to the source would show below.
    const auto before = dict;
    const AsciiMap sorted = DictionaryExtension::AsciiDictionary(dict);
    std::vector<std::string> order;
    for (const auto& [k, v] : sorted) {
      order.push_back(k);
      EXPECT_EQ(v, "v" + k);
    }
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(dict, before);
  }
}

}  // namespace
}  // namespace hs
