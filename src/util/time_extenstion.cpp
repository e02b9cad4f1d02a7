/*
 * Turns the Runtime's clock into Unix-style counts and Chinese time texts, and keeps one
 * correction between the local clock and a reference clock. The correction lives in the
 * per-Runtime TimeState: SetTimeOffset writes it and GetNowTime subtracts it, which also feeds the
 * one-argument GetTime and GetTimeMS. Durations pass through Split into DurationText or ClockText;
 * dates are converted to the local zone before they are formatted. Until SetTimeOffset has run,
 * GetNowTime is the local count with the zone offset in it, so countdowns to Unix targets need
 * that call first.
 */
#include "util/time_extenstion.h"

#include <array>
#include <stdexcept>

#include "platform/core/runtime.h"
#include "util/time_zone.h"

namespace hs {
namespace {

struct TimeState {
  int64_t timeOffset = 0;
  // Kept apart from timeOffset because 0 is also a valid offset; GetChatTimeDesc picks its clock
  // by this flag.
  bool offsetSet = false;
};

TimeState& State() {
  return Runtime::Current().State<TimeState>();
}

// Local count in ticks.
int64_t LocalTicks() {
  // The zone offset stays in the result: at 1970-01-01 00:00:00 UTC in a zone eight hours east,
  // this gives eight hours of ticks, not 0.
  const DateTime local = DateTime::FromTimePoint(Runtime::Current().Now()).ToLocalTime();
  return local.Ticks() - TimeExtenstion::startTime.Ticks();
}

int64_t UnixMillisecondsNow() {
  return (DateTime::FromTimePoint(Runtime::Current().Now()).Ticks() - DateTime::UnixEpochTicks) /
         DateTime::TicksPerMillisecond;
}

struct Parts {
  int64_t days, hours, minutes, seconds;
};

// Parts of a duration as a time span has them: each truncated toward zero, sign kept.
Parts Split(int64_t seconds) {
  // 90061 s gives 1 day and a remainder of 3661, so 1 hour, 1 minute and 1 second.
  const int64_t rem = seconds % 86400;
  return {seconds / 86400, rem / 3600, rem % 3600 / 60, rem % 60};
}

std::string Two(int64_t v) {
  // The sign is dropped, so -5 becomes 05.
  if (v < 0) v = -v;
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

std::string DurationText(int64_t seconds) {
  const Parts p = Split(seconds);
  const auto n = [](int64_t v) { return std::to_string(v); };
  // Units are tested downwards, and the first nonzero one below the largest is added: 90061 s
  // gives 1天1小时, while 86405 s skips the empty hours and minutes and gives 1天5秒.
  if (p.days >= 1) {
    if (p.hours >= 1) return n(p.days) + "天" + n(p.hours) + "小时";
    if (p.minutes >= 1) return n(p.days) + "天" + n(p.minutes) + "分钟";
    if (p.seconds >= 1) return n(p.days) + "天" + n(p.seconds) + "秒";
    return n(p.days) + "天";
  }
  if (p.hours >= 1) {
    if (p.minutes >= 1) return n(p.hours) + "小时" + n(p.minutes) + "分钟";
    if (p.seconds >= 1) return n(p.hours) + "小时" + n(p.seconds) + "秒";
    return n(p.hours) + "小时";
  }
  if (p.minutes >= 1) {
    if (p.seconds >= 1) return n(p.minutes) + "分钟" + n(p.seconds) + "秒";
    return n(p.minutes) + "分钟";
  }
  return n(p.seconds) + "秒";
}

std::string ClockText(int64_t seconds) {
  const Parts p = Split(seconds);
  return Two(p.hours) + ":" + Two(p.minutes) + ":" + Two(p.seconds);
}

}  // namespace

int64_t TimeExtenstion::timeOffset() {
  return State().timeOffset;
}

void TimeExtenstion::SetTimeOffset(int64_t offsetMS) {
  int64_t offset = 0;
  // The builtin reports overflow by its return value, so the throw comes before the state is
  // touched. With a local count of 10000 ms and a reference of 9400 the offset is 600, and
  // GetNowTime goes on from 9400.
  if (__builtin_sub_overflow(GetLocalTime(true), offsetMS, &offset)) {
    throw std::out_of_range("SetTimeOffset: reference time " + std::to_string(offsetMS) +
                            " ms is too far from the local clock");
  }
  auto& state = State();
  state.timeOffset = offset;
  state.offsetSet = true;
}

float TimeExtenstion::GetTimeOffset() {
  // A float holds each whole number only up to 16777216, about 4.7 hours in milliseconds;
  // timeOffset() gives the exact value.
  return static_cast<float>(State().timeOffset);
}

int64_t TimeExtenstion::GetLocalTime(bool isReturnMS) {
  return LocalTicks() / (isReturnMS ? DateTime::TicksPerMillisecond : DateTime::TicksPerSecond);
}

std::string TimeExtenstion::GetLocalTime(int64_t time) {
  return ToLocalDateTime(time, "yyyy-MM-dd H:mm:ss");
}

int64_t TimeExtenstion::GetNowTime(bool isReturnMS) {
  const int64_t offset = State().timeOffset;
  // Offset and clock are both in seconds here, far from the 64-bit limits, so only the millisecond
  // path needs the overflow check.
  if (!isReturnMS) return GetLocalTime(false) - offset / 1000;
  // An offset set from a reference near the end of the 64-bit range leaves no room for the
  // clock to move on.
  int64_t now = 0;
  if (__builtin_sub_overflow(GetLocalTime(true), offset, &now)) {
    throw std::out_of_range(
        "GetNowTime: the reference time set by SetTimeOffset has run past "
        "the 64-bit range");
  }
  return now;
}

std::optional<std::string> TimeExtenstion::GetTime(int64_t target, int64_t now) {
  // Must come before the unsigned subtraction, which would wrap for a past target. Equal times go
  // on and give 0秒.
  if (target < now) return std::nullopt;
  // Unsigned, so that the difference of any two 64-bit times fits.
  const uint64_t d = static_cast<uint64_t>(target) - static_cast<uint64_t>(now);
  // Only the largest unit is shown and the rest is cut off: 119 gives 1分, 86399 gives 23小时.
  if (d < 60) return std::to_string(d) + "秒";
  if (d < 3600) return std::to_string(d / 60) + "分";
  if (d < 86400) return std::to_string(d / 3600) + "小时";
  return std::to_string(d / 86400) + "天";
}

std::optional<std::string> TimeExtenstion::GetTime(int64_t target) {
  return GetTime(target, GetNowTime(false));
}

std::optional<std::string> TimeExtenstion::GetTimeMS(int64_t target, int64_t now) {
  return GetTime(target / 1000, now / 1000);
}

std::optional<std::string> TimeExtenstion::GetTimeMS(int64_t target) {
  // GetNowTime(false) is in seconds already, so only the target is divided.
  return GetTime(target / 1000, GetNowTime(false));
}

std::string TimeExtenstion::TimeFormat(int64_t time, std::string_view format, bool isWeekDay) {
  // startTime carries no zone, so the shifted ticks are wrapped again as Utc for ToLocalTime to
  // convert.
  const DateTime utc(startTime.AddSeconds(time).Ticks(), DateTimeKind::Utc);
  const DateTime local = utc.ToLocalTime();
  std::string text = local.ToString(format);
  if (isWeekDay) text += " " + WeekDayFormat(local.DayOfWeekName());
  return text;
}

std::string TimeExtenstion::WeekDayFormat(std::optional<std::string_view> weekStr) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNames = {{
      {"Monday", "星期一"},
      {"Tuesday", "星期二"},
      {"Wednesday", "星期三"},
      {"Thursday", "星期四"},
      {"Friday", "星期五"},
      {"Saturday", "星期六"},
      {"Sunday", "星期日"},
  }};
  // None and names outside the table both give an empty text; the match is exact, case included.
  if (!weekStr) return {};
  for (const auto& [english, chinese] : kNames) {
    if (*weekStr == english) return std::string(chinese);
  }
  return {};
}

std::string TimeExtenstion::GetTimeDescSecond(int64_t second) {
  return DurationText(second);
}

std::string TimeExtenstion::GetTimeDescMs(int64_t ms) {
  return DurationText(ms / 1000);
}

std::string TimeExtenstion::GetTimeFormatBySecond(int64_t second) {
  return ClockText(second);
}

std::string TimeExtenstion::GetTimeFormatByMs(int64_t ms) {
  return ClockText(ms / 1000);
}

std::string TimeExtenstion::GetYearMonthDay(int64_t time) {
  return ToLocalDateTime(time, "yyyy-MM-dd");
}

DateTime TimeExtenstion::ToLocalDateTime(int64_t target) {
  return DateTime::FromUnixMilliseconds(target).ToLocalTime();
}

std::string TimeExtenstion::ToLocalDateTime(int64_t target, std::string_view format) {
  return ToLocalDateTime(target).ToString(format);
}

std::string TimeExtenstion::GetChatTimeDesc(int64_t time) {
  // GetNowTime is on the reference (Unix) clock only once SetTimeOffset has run; before that it
  // is the local count, which already contains the zone offset, so read the clock directly.
  const int64_t nowMs = State().offsetSet ? GetNowTime(true) : UnixMillisecondsNow();
  const DateTime now = ToLocalDateTime(nowMs);
  const DateTime t = ToLocalDateTime(time);
  // Sunday counts as 0, so a step back across it turns negative: yesterday is 1, or -6 when now is
  // Sunday and t Saturday; two days back is 2, or -5 when now is Monday and t Saturday.
  const int k = static_cast<int>(now.DayOfWeek()) - static_cast<int>(t.DayOfWeek());
  std::string_view pattern;
  switch (k) {
    case 0:
      pattern = "H:mm:ss";
      break;
    case 1:
    case -6:
      pattern = "昨天 H:mm:ss";
      break;
    case 2:
    case -5:
      pattern = "ddd H:mm:ss";
      break;
    default:
      pattern = "M月dd日 H:mm:ss";
      break;
  }
  return t.ToString(pattern);
}

}  // namespace hs
