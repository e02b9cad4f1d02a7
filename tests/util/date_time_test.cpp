/*
 * Checks DateTime's calendar parts and range limits, its formatting by custom and standard
 * patterns, conversion between zones, and the reading of two-digit years. Several formatting tests
 * are tables run on one shared value from Sample, with the invariant and Chinese results side by
 * side. The current culture is shared state, so the one test that sets it uses a runtime fixture,
 * while the other formatting tests pass the culture in.
 */
#include "util/date_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/time_zone.h"
#include "util_fixture.h"

namespace hs {
namespace {

// 2024-03-09 14:05:07.1234567, local time at +08:00 (a Saturday).
DateTime Sample() {
  // The constructor goes down to milliseconds, so the last four digits are added as ticks of 100
  // ns: .123 plus 4567 ticks gives .1234567. The offset is in seconds.
  DateTime local(2024, 3, 9, 14, 5, 7, 123);
  return DateTime(local.Ticks() + 4567, DateTimeKind::Local, 8 * 3600);
}

TEST(DateTimeCalendar, PartsAndDayOfWeek) {
  struct Case {
    int y, m, d;
    DayOfWeek dow;
  };
  // Covers both ends of the supported range, the Unix epoch and the leap day of 2000, a century
  // year that is a leap year because 400 divides it.
  const std::vector<Case> cases = {
      {1, 1, 1, DayOfWeek::Monday},      {1970, 1, 1, DayOfWeek::Thursday},
      {2000, 2, 29, DayOfWeek::Tuesday}, {2024, 3, 10, DayOfWeek::Sunday},
      {9999, 12, 31, DayOfWeek::Friday},
  };
  for (const auto& c : cases) {
    // The last millisecond before the final second of the minute is up shows that a late time does
    // not spill into the next day or change the weekday.
    DateTime t(c.y, c.m, c.d, 23, 59, 58, 999);
    EXPECT_EQ(t.Year(), c.y);
    EXPECT_EQ(t.Month(), c.m);
    EXPECT_EQ(t.Day(), c.d);
    EXPECT_EQ(t.Hour(), 23);
    EXPECT_EQ(t.Minute(), 59);
    EXPECT_EQ(t.Second(), 58);
    EXPECT_EQ(t.Millisecond(), 999);
    EXPECT_EQ(t.DayOfWeek(), c.dow) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_EQ(DateTime(1970, 1, 1).Ticks(), DateTime::UnixEpochTicks);
  EXPECT_EQ(DateTime(2024, 3, 10).DayOfWeekName(), "Sunday");
}

TEST(DateTimeCalendar, InvalidDatesAndRange) {
  struct Case {
    int y, m, d, h, mi, s;
  };
  // Each row breaks one field and leaves the rest valid, such as February 29 in 2023, which is not
  // a leap year, or hour 24.
  const std::vector<Case> bad = {{2023, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0},
                                 {2024, 0, 1, 0, 0, 0},  {2024, 4, 31, 0, 0, 0},
                                 {0, 1, 1, 0, 0, 0},     {10000, 1, 1, 0, 0, 0},
                                 {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0}};
  for (const auto& c : bad) {
    EXPECT_THROW(DateTime(c.y, c.m, c.d, c.h, c.mi, c.s), std::out_of_range) << c.y << c.m << c.d;
  }
  EXPECT_THROW(DateTime(9999, 12, 31, 23, 59, 59).AddSeconds(1), std::out_of_range);
  // Turning milliseconds into ticks multiplies by 10000, which would overflow for this value, so
  // the range has to be checked before the product is used.
  EXPECT_THROW(DateTime::FromUnixMilliseconds(INT64_MAX), std::out_of_range);
  EXPECT_THROW(DateTime(1, 1, 1).AddTicks(-1), std::out_of_range);
  EXPECT_THROW(DateTime(2024, 1, 1).AddTicks(INT64_MIN), std::out_of_range);
}

TEST(DateTimeFormat, CustomPatterns) {
  struct Case {
    std::string pattern, invariant, chinese;
  };
  // Run length picks the form: "y" and "yy" give two digits, while longer runs pad the full year,
  // so "yyyyy" is 02024. A percent sign marks a single letter as a custom field: "%d" prints the
  // day 9, where "d" alone would be the short date. Quotes and backslashes turn pattern letters
  // into plain text.
  const std::vector<Case> cases = {
      {"yyyy-MM-dd HH:mm:ss", "2024-03-09 14:05:07", "2024-03-09 14:05:07"},
      {"yyyy-MM-dd H:mm:ss", "2024-03-09 14:05:07", "2024-03-09 14:05:07"},
      {"M/d/yy", "3/9/24", "3/9/24"},
      {"y yy yyy yyyyy", "24 24 2024 02024", "24 24 2024 02024"},
      {"ddd dddd", "Sat Saturday", "周六 星期六"},
      {"MMM MMMM", "Mar March", "3月 三月"},
      {"h:mm tt t", "2:05 PM P", "2:05 下午 下"},
      {"hh HH hhh", "02 14 02", "02 14 02"},
      {"f ff fff ffff fffffff", "1 12 123 1234 1234567", "1 12 123 1234 1234567"},
      {"ss.FFFFFFF", "07.1234567", "07.1234567"},
      {"z zz zzz K", "+8 +08 +08:00 +08:00", "+8 +08 +08:00 +08:00"},
      {"'H:mm' \"yyyy\" \\d %d", "H:mm yyyy d 9", "H:mm yyyy d 9"},
      {"'it\\'s' g", "it's A.D.", "it's 公元"},
      {"M月dd日 H:mm:ss", "3月09日 14:05:07", "3月09日 14:05:07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sample().ToString(c.pattern, DateFormatInfo::Invariant()), c.invariant) << c.pattern;
    EXPECT_EQ(Sample().ToString(c.pattern, DateFormatInfo::ChineseSimplified()), c.chinese)
        << c.pattern;
  }
}

TEST(DateTimeFormat, FractionsAndKinds) {
  const DateTime whole(2024, 3, 9, 14, 5, 7);
  const auto& inv = DateFormatInfo::Invariant();
  // An empty F fraction takes its decimal point with it.
  EXPECT_EQ(whole.ToString("ss.FFF", inv), "07");
  EXPECT_EQ(whole.ToString("ss.fff", inv), "07.000");
  const DateTime utc(whole.Ticks(), DateTimeKind::Utc);
  // For a UTC value "K" prints Z, whereas "zzz" still prints a numeric offset.
  EXPECT_EQ(utc.ToString("K zzz", inv), "Z +00:00");
  EXPECT_EQ(whole.ToString("[K]", inv), "[]");  // no zone
  // An offset with minutes west of UTC: "z" and "zz" drop the half hour instead of rounding it,
  // and the sign appears once, before the hours.
  const DateTime west(whole.Ticks(), DateTimeKind::Local, -(3 * 3600 + 30 * 60));
  EXPECT_EQ(west.ToString("z zz zzz", inv), "-3 -03 -03:30");
}

TEST(DateTimeFormat, StandardPatterns) {
  struct Case {
    std::string pattern, invariant, chinese;
  };
  // A pattern of one letter selects a whole format, and the empty pattern gives date and time with
  // seconds. "u" and "r" convert to UTC first, so 14:05 at +08:00 prints as 06:05, while "s" and
  // "o" keep the local time.
  const std::vector<Case> cases = {
      {"d", "03/09/2024", "2024/3/9"},
      {"D", "Saturday, 09 March 2024", "2024年3月9日"},
      {"t", "14:05", "14:05"},
      {"T", "14:05:07", "14:05:07"},
      {"g", "03/09/2024 14:05", "2024/3/9 14:05"},
      {"", "03/09/2024 14:05:07", "2024/3/9 14:05:07"},
      {"M", "March 09", "3月9日"},
      {"Y", "2024 March", "2024年3月"},
      {"s", "2024-03-09T14:05:07", "2024-03-09T14:05:07"},
      {"o", "2024-03-09T14:05:07.1234567+08:00", "2024-03-09T14:05:07.1234567+08:00"},
      {"u", "2024-03-09 06:05:07Z", "2024-03-09 06:05:07Z"},
      {"r", "Sat, 09 Mar 2024 06:05:07 GMT", "Sat, 09 Mar 2024 06:05:07 GMT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sample().ToString(c.pattern, DateFormatInfo::Invariant()), c.invariant) << c.pattern;
    EXPECT_EQ(Sample().ToString(c.pattern, DateFormatInfo::ChineseSimplified()), c.chinese)
        << c.pattern;
  }
}

// Formatting takes time in proportion to the pattern: before, a long run of a character that is
// not a pattern letter took minutes for a megabyte.
TEST(DateTimeFormat, AMegabytePatternIsFormatted) {
  constexpr size_t kLength = size_t{1} << 20;
  const DateTime utc(Sample().Ticks(), DateTimeKind::Utc);
  struct Case {
    DateTime value;
    char fill;
    std::string each;  // the text of one character
  };
  // One row prints six characters for each pattern character, so output that grows larger than the
  // pattern is covered too.
  const std::vector<Case> cases = {
      {Sample(), 'A', "A"},
      {Sample(), ':', ":"},
      {utc, 'K', "Z"},
      {Sample(), 'K', "+08:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fill);
    std::string expected;
    for (size_t i = 0; i < kLength; ++i) expected += c.each;
    EXPECT_EQ(c.value.ToString(std::string(kLength, c.fill), DateFormatInfo::Invariant()),
              expected);
  }
  // A megabyte run of a pattern letter is one field.
  EXPECT_EQ(Sample().ToString(std::string(kLength, 'd'), DateFormatInfo::Invariant()), "Saturday");
}

// A long pattern of many fields prints each field as the field alone does.
TEST(DateTimeFormat, LongMixedPatternMatchesItsPiecesOneByOne) {
  // Each piece must mean the same alone as inside a longer pattern. A lone letter would be read as
  // a standard format when used by itself, which is why single fields are written as "%d" and
  // "%M".
  const std::vector<std::string> pieces = {
      "yyyy-MM-dd", "H:mm:ss", "HH:mm:ss.fff", "ss.FFF", "ddd",  "dddd", "MMM",          "MMMM",
      "M月dd日",    "yy",      "hh tt",        "zzz",    "zz",   "KK",   "gg",           "'lit'",
      "\"dq\"",     "\\y\\M",  "%d",           "%M",     "AB/C", "ffff", "昨天 H:mm:ss",
  };
  for (const DateTime& value : {Sample(), DateTime(Sample().Ticks(), DateTimeKind::Utc)}) {
    for (const auto* culture :
         {&DateFormatInfo::Invariant(), &DateFormatInfo::ChineseSimplified()}) {
      std::string pattern;
      std::string expected;
      // 23 pieces over 2000 rounds make 46000 pieces in a single pattern.
      for (int round = 0; round < 2000; ++round) {
        for (const auto& piece : pieces) {
          // The space keeps neighbouring pieces apart; without it "ddd" and "dddd" would join into
          // one run of seven letters and print a single field.
          pattern += piece + " ";
          expected += value.ToString(piece, *culture) + " ";
        }
      }
      EXPECT_EQ(value.ToString(pattern, *culture), expected) << culture->name;
    }
  }
}

TEST(DateTimeFormat, BadPatternsFailNamingThePattern) {
  // The rows cover single letters that name no standard format, unclosed quotes, an escape or
  // percent sign with nothing usable after it, and eight "f" where seven digits are the limit.
  for (std::string bad : {"H", "Q", "'open", "\"open", "abc\\", "%", "a%%", "ffffffff"}) {
    try {
      Sample().ToString(bad, DateFormatInfo::Invariant());
      ADD_FAILURE() << bad;
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
  }
}

TEST(DateTimeZone, LocalAndUniversal) {
  // In POSIX notation the sign is reversed, so CET-1 lies one hour east of UTC. Summer time runs
  // from the last Sunday of March to the last Sunday of October, which puts 12:00 UTC at 13:00 in
  // January and 14:00 in July.
  const auto zone = *TimeZone::FromPosix("CET-1CEST,M3.5.0,M10.5.0/3");
  const DateTime winter =
      DateTime::FromUnixMilliseconds(testing::UnixMs(testing::At(2024, 1, 15, 12)));
  const DateTime summer =
      DateTime::FromUnixMilliseconds(testing::UnixMs(testing::At(2024, 7, 15, 12)));
  EXPECT_EQ(winter.ToLocalTime(zone).ToString("HH:mm zzz", DateFormatInfo::Invariant()),
            "13:00 +01:00");
  EXPECT_EQ(summer.ToLocalTime(zone).ToString("HH:mm zzz", DateFormatInfo::Invariant()),
            "14:00 +02:00");
  EXPECT_EQ(summer.ToLocalTime(zone).ToUniversalTime(), summer);
  EXPECT_EQ(summer.ToLocalTime(zone).ToUniversalTime().Kind(), DateTimeKind::Utc);
  // Time points before 1970 and tick rounding toward the past.
  const auto before = std::chrono::system_clock::time_point(std::chrono::nanoseconds(-1));
  // One nanosecond is less than a tick. Plain integer division would round it to zero and give the
  // epoch itself, but the result has to be the tick before.
  EXPECT_EQ(DateTime::FromTimePoint(before).Ticks(), DateTime::UnixEpochTicks - 1);
}

class DateTimeCulture : public testing::RuntimeTest {};

TEST_F(DateTimeCulture, CurrentCultureDecidesDayNames) {
  const DateTime saturday(2024, 3, 9);
  DateFormatInfo::SetCurrent(DateFormatInfo::Invariant());
  EXPECT_EQ(saturday.ToString("ddd"), "Sat");
  DateFormatInfo::SetCurrent(DateFormatInfo::ChineseSimplified());
  EXPECT_EQ(saturday.ToString("ddd"), "周六");
  // The locale name is matched without its encoding suffix and with the underscore read as a dash.
  // Unknown locales fall back to English day names, where index 6 is Saturday because the week
  // starts with Sunday at 0.
  EXPECT_EQ(DateFormatInfo::ForLocale("zh_CN.UTF-8").name, "zh-CN");
  EXPECT_EQ(DateFormatInfo::ForLocale("C.UTF-8").abbreviatedDayNames[6], "Sat");
  EXPECT_EQ(DateFormatInfo::ForLocale("no_SUCH.locale").abbreviatedDayNames[6], "Sat");
}

// The century changes between 49 and 50: 0 to 49 belong to the 2000s and 50 to 99 to the 1900s, so
// both sides of the boundary are tested.
TEST(DateFormatInfoYears, TwoDigitYears) {
  const auto& f = DateFormatInfo::Invariant();
  EXPECT_EQ(f.ToFourDigitYear(0), 2000);
  EXPECT_EQ(f.ToFourDigitYear(49), 2049);
  EXPECT_EQ(f.ToFourDigitYear(50), 1950);
  EXPECT_EQ(f.ToFourDigitYear(99), 1999);
}

}  // namespace
}  // namespace hs
