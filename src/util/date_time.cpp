/*
 * Implements a date and time held as one tick count plus a kind and, for local values, a UTC
 * offset. Constructors and arithmetic keep the count between 0 and MaxTicks and throw
 * std::out_of_range otherwise, so the code that splits it into date and time parts can divide
 * without caring about negative numbers. Zone conversions shift the count and relabel the kind.
 * ToString first turns a one-letter standard format into a full pattern, then walks that pattern
 * piece by piece, taking names and separators from a culture.
 */
#include "util/date_time.h"

#include <array>
#include <limits>

#include "platform/core/runtime.h"
#include "util/time_zone.h"

namespace hs {
namespace {

using namespace std::chrono;

// Days from 0001-01-01 to 1970-01-01, linking this class's day count to that of std::chrono. Times
// TicksPerDay it equals UnixEpochTicks.
constexpr int64_t kDaysTo1970 = 719'162;

std::string Digits(int64_t value, int minWidth) {
  bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive value does
  // not fit the signed type. The width counts digits without the sign: -5 at width 2 gives "-05".
  uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < minWidth)
    s.insert(0, static_cast<size_t>(minWidth) - s.size(), '0');
  if (negative) s.insert(0, 1, '-');
  return s;
}

size_t RepeatCount(std::string_view f, size_t pos) {
  size_t n = 1;
  while (pos + n < f.size() && f[pos + n] == f[pos]) ++n;
  return n;
}

[[noreturn]] void Bad(std::string_view format, const std::string& why) {
  throw FormatError("invalid date format \"" + std::string(format) + "\": " + why);
}

const char* const kEnglishDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};

}  // namespace

// An offset given for a kind other than Local is dropped, so offset_ is nonzero on local values
// alone.
DateTime::DateTime(int64_t ticks, DateTimeKind kind, int32_t utcOffsetSeconds)
    : ticks_(ticks), kind_(kind), offset_(kind == DateTimeKind::Local ? utcOffsetSeconds : 0) {
  if (ticks < 0 || ticks > MaxTicks) {
    throw std::out_of_range("date and time out of range (years 1 to 9999), ticks " +
                            std::to_string(ticks));
  }
}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                   DateTimeKind kind)
    : kind_(kind) {
  const year_month_day ymd{std::chrono::year{year},
                           std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  // ok() adds the calendar's own rules, refusing February 30, or February 29 outside a leap year.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || !ymd.ok()) {
    throw std::out_of_range("not a valid date: " + Digits(year, 4) + "-" + Digits(month, 2) + "-" +
                            Digits(day, 2));
  }
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    throw std::out_of_range("not a valid time of day: " + Digits(hour, 2) + ":" +
                            Digits(minute, 2) + ":" + Digits(second, 2) + "." +
                            Digits(millisecond, 3));
  }
  const int64_t days = sys_days{ymd}.time_since_epoch().count() + kDaysTo1970;
  // The seconds of the day reach at most 86,399, which fits an int; multiplying by the 64-bit
  // TicksPerSecond then widens the product.
  ticks_ = days * TicksPerDay + ((hour * 60 + minute) * 60 + second) * TicksPerSecond +
           millisecond * TicksPerMillisecond;
}

// Compares against the limits divided by the scale, because testing the product would come after
// the overflow. The scale must be positive.
int64_t DateTime::Checked(int64_t value, int64_t scale) {
  if (value > std::numeric_limits<int64_t>::max() / scale ||
      value < std::numeric_limits<int64_t>::min() / scale) {
    throw std::out_of_range("date and time out of range");
  }
  return value * scale;
}

// Negative input gives times before 1970; input that leaves years 1 to 9999 throws.
DateTime DateTime::FromUnixMilliseconds(int64_t ms) {
  return DateTime(UnixEpochTicks, DateTimeKind::Utc).AddMilliseconds(ms);
}

DateTime DateTime::FromTimePoint(system_clock::time_point t) {
  // Whole ticks, rounded down as the system clock's own tick counter is.
  const auto sinceEpoch = floor<duration<int64_t, std::ratio<1, 10'000'000>>>(t.time_since_epoch());
  return DateTime(UnixEpochTicks, DateTimeKind::Utc).AddTicks(sinceEpoch.count());
}

// AddSeconds and AddMilliseconds end here too. Kind and offset carry over unchanged, so on a local
// value this moves the wall clock and does not look up the zone again.
DateTime DateTime::AddTicks(int64_t ticks) const {
  // ticks_ is never negative, so ticks_ + ticks cannot overflow for a negative ticks (whose
  // negation could).
  if ((ticks > 0 && ticks_ > MaxTicks - ticks) || (ticks < 0 && ticks_ + ticks < 0)) {
    throw std::out_of_range("date and time out of range (years 1 to 9999)");
  }
  return DateTime(ticks_ + ticks, kind_, offset_);
}

DateTime DateTime::ToLocalTime(const TimeZone& zone) const {
  // A local value is returned as it is, even if it was made for another zone; convert it to UTC
  // first to change zones.
  if (kind_ == DateTimeKind::Local) return *this;
  // Rounds down to whole seconds also before 1970, where plain division would round toward zero.
  // One tick before the epoch is -1: the inner remainder is 9,999,999, the difference -10,000,000,
  // and the result -1 rather than 0.
  const int64_t unixSeconds =
      (ticks_ - UnixEpochTicks -
       ((ticks_ - UnixEpochTicks) % TicksPerSecond + TicksPerSecond) % TicksPerSecond) /
      TicksPerSecond;
  const int32_t offset = zone.OffsetAt(unixSeconds);
  DateTime local = AddSeconds(offset);
  // Rebuilt from the shifted ticks because AddSeconds kept the old kind and offset.
  return DateTime(local.ticks_, DateTimeKind::Local, offset);
}

DateTime DateTime::ToLocalTime() const {
  return ToLocalTime(*TimeZone::Current());
}

DateTime DateTime::ToUniversalTime() const {
  // A value without a zone is relabelled as UTC with no shift, the same reading ToLocalTime gives
  // it.
  if (kind_ != DateTimeKind::Local) return DateTime(ticks_, DateTimeKind::Utc);
  // Uses the offset stored in the value, so no zone data is needed: 08:00 with offset 28,800
  // becomes 00:00 UTC.
  return DateTime(AddSeconds(-offset_).ticks_, DateTimeKind::Utc);
}

// Reverses the day count of the constructor. Ticks are never negative, so the division drops just
// the time of day.
DateTime::Civil DateTime::Date() const {
  const year_month_day ymd{sys_days{days{ticks_ / TicksPerDay - kDaysTo1970}}};
  return {static_cast<int>(ymd.year()), static_cast<int>(unsigned{ymd.month()}),
          static_cast<int>(unsigned{ymd.day()})};
}

int DateTime::Year() const {
  return Date().year;
}
int DateTime::Month() const {
  return Date().month;
}
int DateTime::Day() const {
  return Date().day;
}

// English whatever the current culture; ToString with "dddd" gives the culture's name.
std::string DateTime::DayOfWeekName() const {
  return kEnglishDays[static_cast<int>(DayOfWeek())];
}

std::string DateTime::ToString(std::string_view format) const {
  return ToString(format, DateFormatInfo::Current());
}

// The view `pattern` may point into the caller's format, the culture, a literal or `composed`.
// `value` and `info` start as this object and the given culture, and some standard formats replace
// them, so the loop below must read those two and not the originals.
std::string DateTime::ToString(std::string_view format, const DateFormatInfo& culture) const {
  std::string_view pattern = format;
  DateTime value = *this;
  const DateFormatInfo* info = &culture;
  // Declared out here because `pattern` may view it until the loop ends.
  std::string composed;
  if (pattern.empty()) pattern = "G";
  if (pattern.size() == 1) {
    // One letter is a standard pattern.
    switch (pattern[0]) {
      case 'd':
        pattern = culture.shortDatePattern;
        break;
      case 'D':
        pattern = culture.longDatePattern;
        break;
      case 'f':
        composed = culture.longDatePattern + " " + culture.shortTimePattern;
        break;
      case 'F':
        composed = culture.longDatePattern + " " + culture.longTimePattern;
        break;
      case 'g':
        composed = culture.shortDatePattern + " " + culture.shortTimePattern;
        break;
      case 'G':
        composed = culture.shortDatePattern + " " + culture.longTimePattern;
        break;
      case 'm':
      case 'M':
        pattern = culture.monthDayPattern;
        break;
      case 'y':
      case 'Y':
        pattern = culture.yearMonthPattern;
        break;
      case 't':
        pattern = culture.shortTimePattern;
        break;
      case 'T':
        pattern = culture.longTimePattern;
        break;
      case 'o':
      case 'O':
        // Seven f letters show every tick. K shows the kind: "Z" for UTC, an offset such as
        // "+08:00" for local, nothing without a zone. The quotes keep the colons from being read
        // as the culture's separator.
        pattern = "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fffffffK";
        info = &DateFormatInfo::Invariant();
        break;
      case 's':
        pattern = "yyyy'-'MM'-'dd'T'HH':'mm':'ss";
        info = &DateFormatInfo::Invariant();
        break;
      case 'r':
      case 'R':
        // The text ends in a literal GMT, so a local value is shifted first. Other kinds need no
        // shift, as ToUniversalTime would merely relabel them.
        if (kind_ == DateTimeKind::Local) value = ToUniversalTime();
        pattern = "ddd, dd MMM yyyy HH':'mm':'ss 'GMT'";
        info = &DateFormatInfo::Invariant();
        break;
      case 'u':
        if (kind_ == DateTimeKind::Local) value = ToUniversalTime();
        pattern = "yyyy'-'MM'-'dd HH':'mm':'ss'Z'";
        info = &DateFormatInfo::Invariant();
        break;
      case 'U':
        value = ToUniversalTime();
        composed = culture.longDatePattern + " " + culture.longTimePattern;
        break;
      default:
        Bad(format, "unknown standard format");
    }
    if (!composed.empty()) pattern = composed;
  }

  const Civil date = value.Date();
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    // Only these letters read as a run, and skip it whole. Measuring a run at every other
    // character, which moves on by one, made a long run of one ("AAAA...") quadratic.
    const bool runLetter = std::string_view("dMyhHmsfFtgz").find(c) != std::string_view::npos;
    const size_t n = runLetter ? RepeatCount(pattern, i) : 1;
    const int len = static_cast<int>(n);
    switch (c) {
      case 'd':
        // On the 5th, "d" gives "5" and "dd" gives "05"; three letters give the short day name,
        // four or more the full one.
        if (n <= 2) {
          out += Digits(date.day, len);
        } else {
          const auto wd = static_cast<size_t>(value.DayOfWeek());
          out += n == 3 ? info->abbreviatedDayNames[wd] : info->dayNames[wd];
        }
        i += n;
        break;
      case 'M':
        if (n <= 2) {
          out += Digits(date.month, len);
        } else {
          const auto m = static_cast<size_t>(date.month - 1);
          out += n == 3 ? info->abbreviatedMonthNames[m] : info->monthNames[m];
        }
        i += n;
        break;
      case 'y':
        // For 2005, "y" gives "5", "yy" gives "05", "yyyy" gives "2005" and "yyyyy" gives "02005".
        out += n <= 2 ? Digits(date.year % 100, len) : Digits(date.year, len);
        i += n;
        break;
      case 'h': {
        // Midnight and noon both show as 12, and 13 shows as 1.
        const int h12 = value.Hour() % 12 == 0 ? 12 : value.Hour() % 12;
        // Longer runs are consumed whole but print at most two digits, as for hours, minutes and
        // seconds below.
        out += Digits(h12, std::min(len, 2));
        i += n;
        break;
      }
      case 'H':
        out += Digits(value.Hour(), std::min(len, 2));
        i += n;
        break;
      case 'm':
        out += Digits(value.Minute(), std::min(len, 2));
        i += n;
        break;
      case 's':
        out += Digits(value.Second(), std::min(len, 2));
        i += n;
        break;
      case 'f':
      case 'F': {
        if (n > 7) Bad(format, "more than seven fraction digits");
        // The fraction has seven digits and is cut, not rounded: 1,234,567 with "fff" is divided
        // by ten four times and gives 123. Left padding keeps leading zeros, so 0.05 seconds with
        // "ff" gives "05".
        int64_t fraction = value.ticks_ % TicksPerSecond;
        for (size_t k = n; k < 7; ++k) fraction /= 10;
        std::string digits = Digits(fraction, len);
        if (c == 'F') {
          while (!digits.empty() && digits.back() == '0') digits.pop_back();
          // An empty fraction takes its decimal point with it.
          if (digits.empty() && !out.empty() && out.back() == '.') out.pop_back();
        }
        out += digits;
        i += n;
        break;
      }
      case 't': {
        const std::string& designator = value.Hour() < 12 ? info->amDesignator : info->pmDesignator;
        if (n == 1) {
          if (!designator.empty()) {
            // First character, which may take several UTF-8 bytes.
            size_t end = 1;
            while (end < designator.size() && (designator[end] & 0xC0) == 0x80) ++end;
            out += designator.substr(0, end);
          }
        } else {
          out += designator;
        }
        i += n;
        break;
      }
      case 'g':
        out += info->eraName;
        i += n;
        break;
      case 'z':
      case 'K': {
        int32_t offset = 0;
        if (value.kind_ == DateTimeKind::Local) {
          offset = value.offset_;
        } else if (value.kind_ == DateTimeKind::Unspecified && c == 'z') {
          // A value without a zone reads as local time of the current zone.
          auto zone = Runtime::TryCurrent() ? TimeZone::Current()
                                            : std::make_shared<const TimeZone>(TimeZone::Load(""));
          // The zone is asked by UTC time, but only the wall time is known. The wall time, read as
          // if it were UTC, gives a first offset; subtracting that gives a closer UTC time for the
          // second lookup. At UTC+8, wall time 10:00 is thus looked up as 02:00 UTC.
          const int64_t wall = (value.ticks_ - UnixEpochTicks) / TicksPerSecond;
          offset = zone->OffsetAt(wall - zone->OffsetAt(wall));
        }
        if (c == 'K') {
          // K prints "Z" here, while z letters print the zero offset of a UTC value, as in
          // "+00:00".
          if (value.kind_ == DateTimeKind::Utc) {
            out += 'Z';
            i += n;
            break;
          }
          if (value.kind_ == DateTimeKind::Unspecified) {
            i += n;
            break;
          }
        }
        const char sign = offset < 0 ? '-' : '+';
        // Splitting the magnitude keeps the minus sign out of the minutes: -12,600 seconds gives 3
        // and 30, printed as "-03:30".
        const int32_t a = offset < 0 ? -offset : offset;
        out += sign;
        if (c == 'z' && n == 1) {
          out += Digits(a / 3600, 1);
        } else if (c == 'z' && n == 2) {
          out += Digits(a / 3600, 2);
        } else {
          out += Digits(a / 3600, 2) + ":" + Digits(a / 60 % 60, 2);
        }
        i += (c == 'K') ? 1 : n;
        break;
      }
      case ':':
        out += info->timeSeparator;
        ++i;
        break;
      case '/':
        out += info->dateSeparator;
        ++i;
        break;
      case '\'':
      case '"': {
        size_t k = i + 1;
        bool closed = false;
        while (k < pattern.size()) {
          if (pattern[k] == c) {
            closed = true;
            break;
          }
          // Inside quotes a backslash takes the next character literally, so an escaped quote does
          // not close the text.
          if (pattern[k] == '\\') {
            if (k + 1 >= pattern.size()) Bad(format, "a backslash ends the pattern");
            ++k;
          }
          out += pattern[k];
          ++k;
        }
        if (!closed) Bad(format, std::string("unterminated quote ") + c);
        i = k + 1;
        break;
      }
      case '%': {
        // "%d" is the custom "d" alone.
        if (i + 1 >= pattern.size() || pattern[i + 1] == '%') Bad(format, "misplaced %");
        const char next = pattern[i + 1];
        // For "%d" the inner pattern is three characters long: the empty quotes print nothing and
        // d prints the day. Passing *info keeps the culture in use. "%%" was refused above, so the
        // recursion stops after one level.
        const std::string single(1, next);
        // Format that one letter as a custom pattern: a leading quote keeps it from reading as
        // a standard pattern.
        out += value.ToString("''" + single, *info);
        i += 2;
        break;
      }
      case '\\':
        if (i + 1 >= pattern.size()) Bad(format, "a backslash ends the pattern");
        // Copies one byte; the remaining bytes of a multi-byte UTF-8 character match no case and
        // follow through the default branch.
        out += pattern[i + 1];
        i += 2;
        break;
      default:
        out += c;
        ++i;
        break;
    }
  }
  return out;
}

}  // namespace hs
