/*
 * Checks the time helpers: remaining-time, duration and clock texts, the adjustable clock, date
 * formatting and chat time stamps. The clock tests set the device time with SetNow and run in a
 * +08:00 zone unless they change it. SetTimeOffset stores the local count minus a reference time,
 * and the current time is the local count minus that offset. GetTime and GetTimeMS without a
 * second argument, like the chat stamps, measure from that current time.
 */
#include "util/time_extenstion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "util_fixture.h"

namespace hs {
namespace {

using testing::At;
using testing::UnixMs;
using Texts = std::vector<std::pair<int64_t, std::string>>;

TEST(TimeExtenstionTexts, RemainingTime) {
  struct Case {
    int64_t target, now;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {100, 100, "0秒"},    {99, 100, std::nullopt},
      {159, 100, "59秒"},   {160, 100, "1分"},
      {3699, 100, "59分"},  {3700, 100, "1小时"},
      {86399, 0, "23小时"}, {86400, 0, "1天"},
      {90000, 0, "1天"},    {INT64_MAX, INT64_MIN, "213503982334601天"},
  };
  // Only the largest unit is shown, rounded down: 3599 s is 59分. A target in the past gives none.
  // The last row has a difference of 2^64 - 1, more than a signed 64-bit number holds; divided by
  // 86400 it gives the days shown.
  for (const auto& c : cases) {
    EXPECT_EQ(TimeExtenstion::GetTime(c.target, c.now), c.text) << c.target << " - " << c.now;
  }
  // Each argument is divided by 1000 before the difference.
  EXPECT_EQ(TimeExtenstion::GetTimeMS(1999, 0), "1秒");
  EXPECT_EQ(TimeExtenstion::GetTimeMS(1999, 1001), "0秒");
  // 0 - 1 is negative, so none; subtracting first would give -1 ms, which divides to 0 and would
  // read as 0秒.
  EXPECT_EQ(TimeExtenstion::GetTimeMS(999, 1000), std::nullopt);
}

TEST(TimeExtenstionTexts, Durations) {
  const Texts seconds = {
      {0, "0秒"},          {59, "59秒"},       {60, "1分钟"},        {61, "1分钟1秒"},
      {3600, "1小时"},     {3601, "1小时1秒"}, {3660, "1小时1分钟"}, {3661, "1小时1分钟"},
      {86400, "1天"},      {86401, "1天1秒"},  {86460, "1天1分钟"},  {90061, "1天1小时"},
      {90000, "1天1小时"}, {-65, "-5秒"},      {-3600, "0秒"},
  };
  // The largest unit is followed by the next one that is not zero, so 86401 gives days and
  // seconds, while 90061 (1 day, 1 hour, 1 minute, 1 second) stops after the hour. Below zero just
  // the seconds remainder appears: -65 % 60 is -5.
  for (const auto& [s, text] : seconds) EXPECT_EQ(TimeExtenstion::GetTimeDescSecond(s), text) << s;
  const Texts ms = {{61999, "1分钟1秒"}, {999, "0秒"}, {90061000, "1天1小时"}, {-1500, "-1秒"}};
  for (const auto& [v, text] : ms) EXPECT_EQ(TimeExtenstion::GetTimeDescMs(v), text) << v;
}

TEST(TimeExtenstionTexts, ClockTexts) {
  const Texts seconds = {
      {0, "00:00:00"},     {59, "00:00:59"},    {3723, "01:02:03"},
      {90061, "01:01:01"}, {86399, "23:59:59"}, {-65, "00:01:05"},
  };
  // Whole days drop out, so 90061 reads 01:01:01, and the sign is not shown.
  for (const auto& [s, text] : seconds) {
    EXPECT_EQ(TimeExtenstion::GetTimeFormatBySecond(s), text) << s;
    // The fraction of a second is dropped.
    EXPECT_EQ(TimeExtenstion::GetTimeFormatByMs(s * 1000 + (s >= 0 ? 999 : -999)), text) << s;
  }
}

TEST(TimeExtenstionTexts, WeekDayNames) {
  const std::vector<std::pair<std::optional<std::string_view>, std::string>> cases = {
      {"Monday", "星期一"},
      {"Tuesday", "星期二"},
      {"Wednesday", "星期三"},
      {"Thursday", "星期四"},
      {"Friday", "星期五"},
      {"Saturday", "星期六"},
      {"Sunday", "星期日"},
      {"monday", ""},
      {"Mon", ""},
      {"", ""},
      {std::nullopt, ""},
  };
  // Names must match exactly, including case; the other inputs, none included, give empty text.
  for (const auto& [in, out] : cases) EXPECT_EQ(TimeExtenstion::WeekDayFormat(in), out);
}

class TimeExtenstionClock : public testing::UtilTest {};

TEST_F(TimeExtenstionClock, LocalCountAndOffset) {
  const auto now = At(2024, 3, 10, 12, 30, 0);  // UTC
  SetNow(now);
  const int64_t unixMs = UnixMs(now);
  const int64_t eight = 8 * 3600 * 1000;
  // A bool picks the overload that counts, in milliseconds for true and seconds for false; an
  // integer, as in DateTexts, picks the one that returns text.
  EXPECT_EQ(TimeExtenstion::GetLocalTime(true), unixMs + eight);
  EXPECT_EQ(TimeExtenstion::GetLocalTime(false), (unixMs + eight) / 1000);
  // Before SetTimeOffset, "now" is the local count.
  EXPECT_EQ(TimeExtenstion::timeOffset(), 0);
  EXPECT_EQ(TimeExtenstion::GetNowTime(true), TimeExtenstion::GetLocalTime(true));

  // A reference clock 90 s behind the device's Unix time.
  const int64_t reference = unixMs - 90'000;
  TimeExtenstion::SetTimeOffset(reference);
  EXPECT_EQ(TimeExtenstion::GetNowTime(true), reference);
  EXPECT_EQ(TimeExtenstion::GetNowTime(false), reference / 1000);
  // (unixMs + 8 h) - (unixMs - 90 s) leaves 8 h + 90 s.
  EXPECT_EQ(TimeExtenstion::timeOffset(), eight + 90'000);
  SetNow(now + std::chrono::milliseconds(1500));
  EXPECT_EQ(TimeExtenstion::GetNowTime(true), reference + 1500);
  // Set in another zone, the reference clock reads the same.
  rt->settings().timeZone = "UTC";
  // The stored offset contains the old zone's 8 hours, so it is taken again after the change. The
  // device clock is 1500 ms further on by now, hence the 91500 below.
  TimeExtenstion::SetTimeOffset(reference);
  EXPECT_EQ(TimeExtenstion::GetNowTime(true), reference);
  EXPECT_EQ(TimeExtenstion::timeOffset(), 90'000 + 1500);
}

TEST_F(TimeExtenstionClock, OffsetReadsAsThirtyTwoBitFloat) {
  // At the epoch in UTC the local count is 0, so the offset is the negated reference.
  SetNow(At(1970, 1, 1, 0, 0, 0));
  rt->settings().timeZone = "UTC";
  TimeExtenstion::SetTimeOffset(-16'777'217);  // 2^24 + 1 has no float
  EXPECT_EQ(TimeExtenstion::timeOffset(), 16'777'217);
  // A float has 24 significant bits, so 2^24 + 1 rounds to 2^24, while timeOffset stays exact.
  EXPECT_EQ(TimeExtenstion::GetTimeOffset(), 16'777'216.0f);
}

TEST_F(TimeExtenstionClock, OffsetsBeyondTheSixtyFourBitRangeAreRefused) {
  const auto now = At(2024, 3, 10, 12, 0, 0);
  SetNow(now);
  TimeExtenstion::SetTimeOffset(UnixMs(now) - 5000);
  const int64_t kept = TimeExtenstion::timeOffset();
  // Subtracting these from a local count of about 1.7 * 10^12 ms passes INT64_MAX, even for
  // INT64_MIN + 1001. A refused call must leave the previous offset in force.
  for (int64_t reference : {INT64_MIN, INT64_MIN + 1, INT64_MIN + 1001}) {
    EXPECT_THROW(TimeExtenstion::SetTimeOffset(reference), std::out_of_range) << reference;
    EXPECT_EQ(TimeExtenstion::timeOffset(), kept);
  }
  // The far end fits, but then the clock has no room to move on.
  TimeExtenstion::SetTimeOffset(INT64_MAX);
  EXPECT_EQ(TimeExtenstion::GetNowTime(true), INT64_MAX);
  SetNow(now + std::chrono::milliseconds(1));
  EXPECT_THROW((void)TimeExtenstion::GetNowTime(true), std::out_of_range);
}

TEST_F(TimeExtenstionClock, RemainingTimeFromNow) {
  SetNow(At(2024, 3, 10, 12, 0, 0));
  const int64_t nowSeconds = TimeExtenstion::GetNowTime(false);
  EXPECT_EQ(TimeExtenstion::GetTime(nowSeconds + 7200), "2小时");
  EXPECT_EQ(TimeExtenstion::GetTime(nowSeconds - 1), std::nullopt);
  // The extra 999 ms vanish in the division, leaving 59 s.
  EXPECT_EQ(TimeExtenstion::GetTimeMS((nowSeconds + 59) * 1000 + 999), "59秒");
}

TEST_F(TimeExtenstionClock, DateTexts) {
  const int64_t ms = UnixMs(At(2024, 3, 9, 23, 5, 7)) + 250;  // UTC; local is the next day
  EXPECT_EQ(TimeExtenstion::GetYearMonthDay(ms), "2024-03-10");
  // The hour has no leading zero here, unlike HH in the format below.
  EXPECT_EQ(TimeExtenstion::GetLocalTime(ms), "2024-03-10 7:05:07");
  EXPECT_EQ(TimeExtenstion::ToLocalDateTime(ms, "yyyy/MM/dd HH:mm:ss.fff"),
            "2024/03/10 07:05:07.250");
  const DateTime local = TimeExtenstion::ToLocalDateTime(ms);
  EXPECT_EQ(local.Kind(), DateTimeKind::Local);
  EXPECT_EQ(local.Hour(), 7);
  EXPECT_EQ(local.UtcOffsetSeconds(), 8 * 3600);
  // TimeFormat takes seconds, not milliseconds; true adds a space and the full day name after the
  // text.
  EXPECT_EQ(TimeExtenstion::TimeFormat(0, "yyyy-MM-dd HH:mm:ss", true),
            "1970-01-01 08:00:00 星期四");
  EXPECT_EQ(TimeExtenstion::TimeFormat(ms / 1000, "M月d日", false), "3月10日");
  EXPECT_EQ(TimeExtenstion::TimeFormat(ms / 1000, "ddd", true), "周日 星期日");
  EXPECT_THROW(TimeExtenstion::ToLocalDateTime(ms, "'unclosed"), FormatError);
  rt->settings().timeZone = "UTC";
  EXPECT_EQ(TimeExtenstion::GetLocalTime(ms), "2024-03-09 23:05:07");
}

struct ChatCase {
  std::chrono::system_clock::time_point now, time;  // both from local +08:00 wall times
  std::string text;
};

// Sunday 2024-03-10 20:30 local (12:30 UTC), late enough that adding the zone offset twice
// would move "now" into Monday.
const auto kSunday = At(2024, 3, 10, 20, 30, 0, 8);
// Calendar days decide, not hours passed: 22:00 seen at 01:00 is yesterday. Two days back gives
// the day name, three days back the date. kSunday must stay defined above this table, since both
// are built in order of definition.
const std::vector<ChatCase> kChatCases = {
    {kSunday, At(2024, 3, 10, 8, 5, 9, 8), "8:05:09"},
    {kSunday, At(2024, 3, 10, 0, 0, 0, 8), "0:00:00"},
    {kSunday, At(2024, 3, 9, 23, 59, 59, 8), "昨天 23:59:59"},  // Saturday seen on a Sunday
    {kSunday, At(2024, 3, 8, 10, 0, 0, 8), "周五 10:00:00"},
    {kSunday, At(2024, 3, 7, 10, 0, 0, 8), "3月07日 10:00:00"},
    {kSunday, At(2024, 3, 3, 20, 30, 0, 8), "20:30:00"},  // a week back prints like today
    {kSunday, At(2024, 3, 11, 9, 0, 0, 8), "3月11日 9:00:00"},
    {At(2024, 3, 11, 1, 0, 0, 8), At(2024, 3, 10, 22, 0, 0, 8), "昨天 22:00:00"},
    {At(2024, 3, 12, 1, 0, 0, 8), At(2024, 3, 10, 22, 0, 0, 8), "周日 22:00:00"},
    {At(2024, 3, 16, 12, 0, 0, 8), At(2024, 1, 3, 6, 7, 8, 8), "1月03日 6:07:08"},
};

TEST_F(TimeExtenstionClock, ChatTimeStampsAcrossTheWeek) {
  for (const auto& c : kChatCases) {
    SetNow(c.now);
    EXPECT_EQ(TimeExtenstion::GetChatTimeDesc(UnixMs(c.time)), c.text) << c.text;
  }
}

TEST_F(TimeExtenstionClock, ChatTimeStampsFollowTheReferenceClock) {
  for (const auto& c : kChatCases) {
    // The device's clock is a day and three hours off; the reference clock is right.
    SetNow(c.now + std::chrono::hours(27));
    // Must follow SetNow, because the offset is taken from the device clock at the moment of the
    // call; here it comes to 8 + 27 = 35 hours.
    TimeExtenstion::SetTimeOffset(UnixMs(c.now));
    EXPECT_EQ(TimeExtenstion::GetChatTimeDesc(UnixMs(c.time)), c.text) << c.text;
  }
}

TEST_F(TimeExtenstionClock, ChatDayNamesFollowTheCulture) {
  // The day name comes from the current culture: the same Friday reads 周五 in the table above.
  DateFormatInfo::SetCurrent(DateFormatInfo::Invariant());
  SetNow(kSunday);
  EXPECT_EQ(TimeExtenstion::GetChatTimeDesc(UnixMs(At(2024, 3, 8, 10, 0, 0, 8))), "Fri 10:00:00");
}

}  // namespace
}  // namespace hs
