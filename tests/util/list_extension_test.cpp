/*
 * Checks the helpers that take one element from a vector: the last, the first, one at an index,
 * one fixed by a seed, or a random one. Where removal is asked for, the caller's vector shrinks.
 * An empty vector gives the type's default value instead of an error, while a bad index into a
 * filled one throws std::out_of_range. The random draws run on the runtime fixture, the other
 * tests without it.
 */
#include "util/list_extension.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "support/runtime_fixture.h"

namespace hs {
namespace {

TEST(ListExtension, TopAndBottom) {
  struct Case {
    bool top, remove;
    std::vector<int> list;
    int value;
    std::vector<int> after;
  };
  const std::vector<Case> cases = {
      {true, false, {1, 2, 3}, 3, {1, 2, 3}},
      {true, true, {1, 2, 3}, 3, {1, 2}},
      {false, false, {1, 2, 3}, 1, {1, 2, 3}},
      {false, true, {1, 2, 3}, 1, {2, 3}},
      {true, true, {}, 0, {}},
      {false, true, {}, 0, {}},
  };
  // Taken by copy, since the removing calls change c.list and the table is const.
  for (auto c : cases) {
    const int got =
        c.top ? ListExtension::Top(c.list, c.remove) : ListExtension::Bottom(c.list, c.remove);
    EXPECT_EQ(got, c.value);
    EXPECT_EQ(c.list, c.after);
  }
  std::vector<std::string> empty;
  EXPECT_EQ(ListExtension::Top(empty), "");
}

TEST(ListExtension, SeededRandomIsFixedBySeedAndCount) {
  std::vector<int> ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    int32_t seed;
    int index;
  };
  // Expected from an independent model of the 32-bit arithmetic.
  const std::vector<Case> cases = {{0, 2}, {12345, 4}, {1, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(ListExtension::SeededRandom(ten, c.seed), c.index) << c.seed;
    EXPECT_EQ(ListExtension::SeededRandom(ten, c.seed), c.index);  // no state
  }
  // Seeded picks leave the element in place.
  EXPECT_EQ(ten.size(), 10u);
  std::vector<int> empty;
  EXPECT_EQ(ListExtension::SeededRandom(empty, 0), 0);
  // A negative step (wrapped product or negative seed) gives a negative index: an error.
  for (int32_t seed : {-10, std::numeric_limits<int32_t>::max()}) {
    try {
      ListExtension::SeededRandom(ten, seed);
      ADD_FAILURE() << seed;
    } catch (const std::out_of_range& e) {
      EXPECT_NE(std::string(e.what()).find("outside the list of 10"), std::string::npos);
    }
  }
}

TEST(ListExtension, RemoveAtAndReturnAt) {
  std::vector<std::string> list{"a", "b", "c"};
  EXPECT_EQ(ListExtension::RemoveAtAndReturnAt(list, 1), "b");
  EXPECT_EQ(list, (std::vector<std::string>{"a", "c"}));
  // After the removal two elements remain, so 2 is the first index past the end.
  EXPECT_THROW(ListExtension::RemoveAtAndReturnAt(list, 2), std::out_of_range);
  EXPECT_THROW(ListExtension::RemoveAtAndReturnAt(list, -1), std::out_of_range);
  EXPECT_EQ(list.size(), 2u);
  std::vector<std::string> empty;
  // Emptiness is decided before the index is checked, so even 5 gives the default.
  EXPECT_EQ(ListExtension::RemoveAtAndReturnAt(empty, 5), "");
}

class ListExtensionRandom : public testing::RuntimeTest {};

TEST_F(ListExtensionRandom, DrawsEveryIndexAndRemovesWhenAsked) {
  std::vector<int> list{10, 20, 30};
  std::set<int> seen;
  // With even draws the chance that 300 of them miss one of the three values is below 1 in 10^50,
  // so this does not fail by luck.
  for (int i = 0; i < 300; ++i) seen.insert(ListExtension::Random(list));
  EXPECT_EQ(seen, (std::set<int>{10, 20, 30}));  // all three, nothing else
  EXPECT_EQ(list.size(), 3u);

  std::multiset<int> drawn;
  while (!list.empty()) drawn.insert(ListExtension::Random(list, true));
  // A multiset would show an element drawn twice, which a set would hide.
  EXPECT_EQ(drawn, (std::multiset<int>{10, 20, 30}));
  EXPECT_EQ(ListExtension::Random(list, true), 0);
}

}  // namespace
}  // namespace hs
