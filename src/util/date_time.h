// A date and time of the proleptic Gregorian calendar, counted in 100-nanosecond ticks from
// 0001-01-01 00:00:00, with a kind (no zone, UTC, or local with its UTC offset), and its texts in
// the custom and standard date format patterns (yyyy, MM, dd, ddd, H, mm, ss, f, tt, zzz, ...).
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/date_format_info.h"

namespace hs {

class TimeZone;

enum class DateTimeKind { Unspecified, Utc, Local };
enum class DayOfWeek { Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

// A bad date format pattern.
class FormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class DateTime {
 public:
  static constexpr int64_t TicksPerMillisecond = 10'000;
  static constexpr int64_t TicksPerSecond = 10'000'000;
  static constexpr int64_t TicksPerDay = 864'000'000'000;
  static constexpr int64_t MaxTicks = 3'155'378'975'999'999'999;  // 9999-12-31 23:59:59.9999999
  static constexpr int64_t UnixEpochTicks = 621'355'968'000'000'000;

  constexpr DateTime() = default;
  // Throws std::out_of_range outside 0001-01-01 to 9999-12-31.
  explicit DateTime(int64_t ticks, DateTimeKind kind = DateTimeKind::Unspecified,
                    int32_t utcOffsetSeconds = 0);
  // Throws std::out_of_range when the parts do not form a valid date and time.
  DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
           int millisecond = 0, DateTimeKind kind = DateTimeKind::Unspecified);

  static DateTime FromUnixMilliseconds(int64_t ms);                        // UTC
  static DateTime FromTimePoint(std::chrono::system_clock::time_point t);  // UTC

  // UTC (and, as the runtime does, a value without a zone) to local time in `zone`.
  DateTime ToLocalTime(const TimeZone& zone) const;
  DateTime ToLocalTime() const;  // in the current Runtime's zone
  DateTime ToUniversalTime() const;

  DateTime AddTicks(int64_t ticks) const;
  DateTime AddMilliseconds(int64_t ms) const { return AddTicks(Checked(ms, TicksPerMillisecond)); }
  DateTime AddSeconds(int64_t s) const { return AddTicks(Checked(s, TicksPerSecond)); }

  int64_t Ticks() const { return ticks_; }
  DateTimeKind Kind() const { return kind_; }
  int32_t UtcOffsetSeconds() const { return offset_; }  // local values only
  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const { return static_cast<int>(ticks_ / (TicksPerSecond * 3600) % 24); }
  int Minute() const { return static_cast<int>(ticks_ / (TicksPerSecond * 60) % 60); }
  int Second() const { return static_cast<int>(ticks_ / TicksPerSecond % 60); }
  int Millisecond() const { return static_cast<int>(ticks_ / TicksPerMillisecond % 1000); }
  hs::DayOfWeek DayOfWeek() const {
    return static_cast<hs::DayOfWeek>((ticks_ / TicksPerDay + 1) % 7);  // 0001-01-01 was a Monday
  }
  // The English day name ("Monday").
  std::string DayOfWeekName() const;

  // Throws FormatError on a bad pattern. An empty pattern is "G".
  std::string ToString(std::string_view format) const;  // current culture
  std::string ToString(std::string_view format, const DateFormatInfo& culture) const;

  // Same instant on the wall clock; the kind is not compared.
  friend bool operator==(const DateTime& a, const DateTime& b) { return a.ticks_ == b.ticks_; }
  friend auto operator<=>(const DateTime& a, const DateTime& b) { return a.ticks_ <=> b.ticks_; }

 private:
  static int64_t Checked(int64_t value, int64_t scale);
  struct Civil {
    int year, month, day;
  };
  Civil Date() const;

  int64_t ticks_ = 0;
  DateTimeKind kind_ = DateTimeKind::Unspecified;
  int32_t offset_ = 0;
};

}  // namespace hs
