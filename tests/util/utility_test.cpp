/*
 * Calls the C++ utilities directly, without Lua, and pins down their results at the edges: NaN,
 * rounding ties, float precision, wrapping seeds and birthdays. Most tests walk a table of inputs
 * and expected results. The plain tests need no runtime, while those for the seeded generator and
 * for ages use the fixture, because the seed, the clock and the time zone belong to the runtime.
 * The age tests set the clock first, since the same number gives another answer a day later.
 */
#include "util/utility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "util_fixture.h"

namespace hs {
namespace {

using testing::At;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(UtilityValues, MaxAndMin) {
  struct Case {
    std::vector<float> values;
    float max, min;
  };
  // NaN stands both first and last in these rows because a bare < comparison is false for NaN,
  // which would make the result depend on its position.
  const std::vector<Case> cases = {
      {{3, 7, 5}, 7, 3},
      {{-1, -2}, -1, -2},
      {{2.5f, 2.5f, 2.5f, 2.5f, 2.5f}, 2.5f, 2.5f},
      {{1, 9, 4, 16, -3}, 16, -3},
      {{kNaN, 1, 2}, 2, kNaN},  // NaN orders before every number
      {{1, kNaN}, 1, kNaN},
      {{-std::numeric_limits<float>::infinity(), 0}, 0, -std::numeric_limits<float>::infinity()},
  };
  // NaN is not equal to itself, so a plain equality check would fail on the rows that expect it.
  auto same = [](float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
  for (const auto& c : cases) {
    EXPECT_PRED2(same, Utility::GetMaxValue(c.values), c.max);
    EXPECT_PRED2(same, Utility::GetMinValue(c.values), c.min);
  }
  EXPECT_EQ(Utility::GetMaxValue(3, 7, 5), 7);
  EXPECT_EQ(Utility::GetMinValue(3, 7, 5), 3);
  EXPECT_EQ(Utility::GetMaxValue(1, 2), 2);
  EXPECT_EQ(Utility::GetMinValue(4, 3, 2, 1), 1);
  EXPECT_EQ(Utility::GetMaxValue(1, 2, 3, 4, 5), 5);
  EXPECT_TRUE(std::isnan(Utility::GetMaxValue(kNaN, kNaN)));
}

TEST(UtilityValues, EmptyArrayIsAnOutOfRangeError) {
  // The unary plus turns both lambdas into plain function pointers; without it their types differ
  // and the list could not be deduced.
  for (auto fn : {+[] { Utility::GetMaxValue(std::span<const float>()); },
                  +[] { Utility::GetMinValue(std::span<const float>()); }}) {
    try {
      fn();
      ADD_FAILURE();
    } catch (const std::out_of_range& e) {
      EXPECT_NE(std::string(e.what()).find("empty"), std::string::npos) << e.what();
    }
  }
}

TEST(UtilityPages, RoundedUpInFloat) {
  struct Case {
    int32_t num, per;
    int32_t pages;
  };
  // Rounding goes up, toward positive infinity, also below zero: -11/5 is -2.2 and gives -2, and
  // 5/-2 is -2.5 and gives -2. A float has 24 bits of precision, so 16777217 becomes 16777216
  // before it is rounded.
  const std::vector<Case> cases = {
      {10, 5, 2},
      {11, 5, 3},
      {0, 5, 0},
      {1, 5, 1},
      {-11, 5, -2},
      {5, -2, -2},
      {16'777'217, 1, 16'777'216},  // the quotient is a 32-bit float
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utility::CalcPage(c.num, c.per), c.pages) << c.num << "/" << c.per;
    EXPECT_EQ(Utility::CalcPageF(c.num, c.per), static_cast<float>(c.pages));
  }
  // A zero page size is refused before dividing, even for 0/0.
  EXPECT_THROW(Utility::CalcPage(3, 0), std::invalid_argument);
  EXPECT_THROW(Utility::CalcPageF(0, 0), std::invalid_argument);
}

TEST(UtilitySwap, ExchangesValues) {
  std::string a = "left", b = "right";
  Utility::Swap(a, b);
  EXPECT_EQ(a, "right");
  EXPECT_EQ(b, "left");
  int x = 1, y = 2;
  Utility::Swap(x, y);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);
}

TEST(UtilityText, CheckCharChineseAndPhone) {
  // The test is only whether the code is 128 or more, so é counts as well.
  const std::vector<std::pair<char16_t, bool>> chars = {
      {u'a', false}, {char16_t{127}, false}, {char16_t{128}, true}, {u'中', true}, {u'é', true}};
  for (const auto& [c, chinese] : chars) EXPECT_EQ(Utility::CheckCharChinese(c), chinese) << int(c);

  const std::string message = "手机号必须是11位";
  // An empty result means the number is accepted. Length is counted in characters, not UTF-8
  // bytes.
  const std::vector<std::pair<std::optional<std::string_view>, std::optional<std::string>>> phones =
      {
          {std::nullopt, message},
          {"", message},
          {"1380013800", message},
          {"138001380000", message},
          {"13800138000", std::nullopt},
          {"abcdefghijk", std::nullopt},             // only the length is checked
          {"一二三四五六七八九十壹", std::nullopt},  // 11 characters, 33 bytes
          {"一二三四五六七八九十", message},
      };
  for (const auto& [phone, result] : phones) {
    EXPECT_EQ(Utility::CheckPhoneCn(phone), result) << phone.value_or("(none)");
  }
}

TEST(UtilityFormatSize, UnitsRoundingAndShortestForm) {
  struct Case {
    int64_t size;
    std::string space, text;
  };
  // The unit is chosen from the size before rounding, so 1048575 stays in KB and its 1023.999
  // rounds to "1024KB". From 1024 GB on, the bare number is returned, without unit or spacer.
  // 1.125 and 1.375 are exact in binary, hence true ties: they go to the even digits 1.12 and
  // 1.38.
  const std::vector<Case> cases = {
      {0, "", "0B"},
      {-5, " ", "-5 B"},
      {1023, "", "1023B"},
      {1024, "", "1KB"},
      {1536, " ", "1.5 KB"},
      {1362, "", "1.33KB"},
      {1152, "", "1.12KB"},  // 1.125: half to even
      {1408, "", "1.38KB"},  // 1.375: half to even
      {1048575, "", "1024KB"},
      {1048576, "", "1MB"},
      {1179648, "", "1.12MB"},
      {2097152, "", "2MB"},
      {1073741824, "", "1GB"},
      {1476395008, "", "1.38GB"},
      {1099511627775, "", "1024GB"},
      {1099511627776, "", "1099511627776"},
      {1099511627776, " ", "1099511627776"},
      {1536, "--", "1.5--KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utility::GetFormatSize(c.size, c.space), c.text) << c.size;
}

class UtilitySeeded : public testing::UtilTest {};

TEST_F(UtilitySeeded, SameSequenceOnEveryDevice) {
  // Expected values from an independent model of the 64-bit / 32-bit float arithmetic.
  struct Case {
    int64_t seed;
    int32_t min, max;
    std::vector<int32_t> numbers;
    int64_t finalSeed;
  };
  // The minimum is added before the fraction is cut off toward zero. Seed 0 first gives about
  // 0.211, so 0 to 100 yields 21, while -50 to 50 yields -28.9, cut to -28 and not -29. Swapped
  // bounds count downward: 20 - 2.1 is 17.9, cut to 17.
  const std::vector<Case> cases = {
      {0, 0, 100, {21, 70, 54, 73, 81, 6, 37, 84, 96, 53}, 125230},
      {-100, 0, 100, {-77}, -180963},  // the remainder keeps the dividend's sign
      {std::numeric_limits<int64_t>::max(), 0, 1000, {-475, -517, -545}, -127278},  // wraps
      {0, -50, 50, {-28, 20, 4, 23, 31}, 191165},
      {0, 20, 10, {17, 12, 14}, 127551},
  };
  for (const auto& c : cases) {
    Utility::SetSeed(c.seed);
    std::vector<int32_t> got;
    for (size_t i = 0; i < c.numbers.size(); ++i)
      got.push_back(Utility::SeededRandom(c.min, c.max));
    EXPECT_EQ(got, c.numbers) << c.seed;
    // The final seed also shows that each draw advanced the generator by the same steps, which the
    // cut-off numbers alone could hide.
    EXPECT_EQ(Utility::seed(), c.finalSeed);
  }
}

// The table of sequences ends on seed 127551, so finding 0 here shows that the seed does not
// outlive its runtime.
TEST_F(UtilitySeeded, SeedStartsAtZeroInEachRuntime) {
  EXPECT_EQ(Utility::seed(), 0);
  EXPECT_EQ(Utility::SeededRandom(0, 100), 21);
  EXPECT_EQ(Utility::seed(), 49297);
  Utility::set_seed(5);
  EXPECT_EQ(Utility::seed(), 5);
}

class UtilityAge : public testing::UtilTest {};

TEST_F(UtilityAge, AdultFromTheBirthdayOn) {
  SetNow(At(2024, 3, 10, 9, 0, 0, 8));
  const std::string adult = "已成年，未纳入防沉迷系统";
  const std::string minor = "未成年，纳入防沉迷系统";
  // An 18-character number holds the birth date as yyyyMMdd from its 7th character, a 15-character
  // one as yyMMdd, where 90 means 1990 and 06 means 2006. A final X is accepted, a birth date in
  // the future counts as a minor, and an empty number gives empty text, not an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"110105200603101234", adult},  // 18 today
      {"11010520060311123X", minor},  // 18 tomorrow
      {"110105200604011234", minor}, {"110105200603091234", adult},
      {"110105200512311234", adult}, {"110105201403101234", minor},  // 10 years back
      {"110105201412311234", minor}, {"110105199001011234", adult},
      {"110105202503101234", minor},  // not born yet
      {"110105900101123", adult},     // 15 characters: 1990
      {"110105060310123", adult},     // 2006, 18 today
      {"110105060311123", minor},    {"", ""},
  };
  for (const auto& [num, state] : cases) EXPECT_EQ(Utility::GetUserState(num), state) << num;
}

TEST_F(UtilityAge, UsesTheLocalDate) {
  // 16:30 UTC on March 9th is already March 10th in China.
  SetNow(At(2024, 3, 9, 16, 30, 0));
  EXPECT_EQ(Utility::GetUserState("110105200603101234"), "已成年，未纳入防沉迷系统");
  // The instant stays the same, but in UTC it is still March 9th, the day before the birthday.
  rt->settings().timeZone = "UTC";
  EXPECT_EQ(Utility::GetUserState("110105200603101234"), "未成年，纳入防沉迷系统");
}

// 2022 has no February 29th, so someone born on that day in 2004 comes of age on March 1st, not on
// February 28th.
TEST_F(UtilityAge, LeapDayBirthdays) {
  SetNow(At(2022, 2, 28, 12, 0, 0, 8));
  EXPECT_EQ(Utility::GetUserState("110105200402291234"), "未成年，纳入防沉迷系统");
  SetNow(At(2022, 3, 1, 12, 0, 0, 8));
  EXPECT_EQ(Utility::GetUserState("110105200402291234"), "已成年，未纳入防沉迷系统");
}

TEST_F(UtilityAge, BadNumbersFailNamingWhatIsWrong) {
  SetNow(At(2024, 3, 10));
  struct Case {
    std::string num, part;
  };
  // The message quotes the date digits as they stand in the number, so the 15-character form shows
  // six of them, with no century added.
  const std::vector<Case> cases = {
      {"110105200613401234", "\"20061340\""},  // month 13
      {"110105200602291234", "\"20060229\""},  // 2006 is no leap year
      {"110105000001011234", "\"00000101\""},  // year 0
      {"1101052006ab101234", "\"2006ab10\""}, {"110105061301123", "\"061301\""},
  };
  for (const auto& c : cases) {
    try {
      Utility::GetUserState(c.num);
      ADD_FAILURE() << c.num;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.part), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("not a date"), std::string::npos) << e.what();
    }
  }
  // A wrong length throws std::invalid_argument, which does not derive from std::runtime_error, so
  // the loop above could not catch it.
  try {
    Utility::GetUserState("1234567890");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("got 10"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace hs
