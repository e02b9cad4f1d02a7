// The shell's clock and its Chinese time texts. "Now" and the zone come from the Runtime
// (settings().now, settings().timeZone), so tests fix both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/date_time.h"

namespace hs {

class TimeExtenstion {
 public:
  // 1970-01-01 00:00:00 without a zone; local counts are measured from it.
  static inline const DateTime startTime{DateTime::UnixEpochTicks};

  // Local count minus reference time in milliseconds; 0 until SetTimeOffset, which throws
  // std::out_of_range (and keeps the offset) when the difference does not fit in 64 bits.
  static int64_t timeOffset();
  static void SetTimeOffset(int64_t offsetMS);
  static float GetTimeOffset();

  // Local wall-clock time minus startTime: Unix time plus the zone's current offset.
  static int64_t GetLocalTime(bool isReturnMS);
  // Unix milliseconds as local "yyyy-MM-dd H:mm:ss".
  static std::string GetLocalTime(int64_t time);
  // The local count corrected by timeOffset; std::out_of_range when that leaves 64 bits.
  static int64_t GetNowTime(bool isReturnMS);

  // Remaining time from `now` to `target` (seconds): "5秒", "3分", "2小时", "1天"; none when past.
  static std::optional<std::string> GetTime(int64_t target, int64_t now);
  static std::optional<std::string> GetTime(int64_t target);
  static std::optional<std::string> GetTimeMS(int64_t target, int64_t now);
  static std::optional<std::string> GetTimeMS(int64_t target);

  // Unix seconds as a local date text; with isWeekDay, a space and the Chinese day name follow.
  static std::string TimeFormat(int64_t time, std::string_view format, bool isWeekDay);
  static std::string WeekDayFormat(std::optional<std::string_view> weekStr);

  // Durations: the largest present unit and the next present one ("1天1小时", "1分钟1秒").
  static std::string GetTimeDescSecond(int64_t second);
  static std::string GetTimeDescMs(int64_t ms);
  // "hh:mm:ss" of the duration's hour, minute and second parts (whole days are not shown).
  static std::string GetTimeFormatBySecond(int64_t second);
  static std::string GetTimeFormatByMs(int64_t ms);

  static std::string GetYearMonthDay(int64_t time);
  static DateTime ToLocalDateTime(int64_t target);
  static std::string ToLocalDateTime(int64_t target, std::string_view format);

  // Chat time stamp: "H:mm:ss" today, "昨天 H:mm:ss", "ddd H:mm:ss" two days back, else
  // "M月dd日 H:mm:ss". Days are compared by day of the week only.
  static std::string GetChatTimeDesc(int64_t time);
};

}  // namespace hs
