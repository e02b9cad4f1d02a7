/*
 * Finds how far local time is from UTC at a given moment, using compiled tz files or POSIX rule
 * texts. Load picks the source by name or, for an empty name, from the environment and
 * /etc/localtime; FromTzif and FromPosix then build a zone of transitions, offsets and an optional
 * closing rule. FromTzif checks bounds, indexes and order while reading, and OffsetAt relies on
 * those checks when it searches and indexes. Current keeps the loaded zone in the Runtime's state
 * and loads again when the configured name changes.
 */
#include "util/time_zone.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/core/runtime.h"

namespace hs {

// Offsets are in seconds east of UTC. dstOffset, start and end have a meaning only when hasDst is
// set.
struct TimeZone::PosixRule {
  struct Date {
    enum Kind { Julian1, Julian0, MonthWeekDay } kind = MonthWeekDay;
    int a = 0, b = 0, c = 0;  // Jn: a=n; n: a=n; Mm.w.d: a=m, b=w, c=d
    int32_t time = 7200;      // seconds after local midnight; may be negative or past 24 h
  };
  int32_t stdOffset = 0;
  bool hasDst = false;
  int32_t dstOffset = 0;
  Date start, end;
};

namespace {

using std::chrono::days;
using std::chrono::sys_days;

constexpr int64_t kSecondsPerDay = 86400;
// The Gregorian calendar, week days included, repeats every 400 years, and so does a rule.
constexpr int64_t kSecondsPer400Years = 146097 * kSecondsPerDay;

// Division rounded down, where C++ rounds toward zero: -18000 / 86400 gives -1, the day before,
// instead of 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a rule's date in a year.
int64_t RuleDay(const TimeZone::PosixRule::Date& d, int year) {
  using namespace std::chrono;
  const auto jan1 = sys_days{std::chrono::year{year} / January / 1}.time_since_epoch().count();
  switch (d.kind) {
    case TimeZone::PosixRule::Date::Julian1: {
      // 1..365, February 29 never counted.
      int64_t day = jan1 + d.a - 1;
      // J60 is March 1 in every year. In a leap year the 60th day is February 29, so numbers from
      // 60 on move one day later.
      if (std::chrono::year{year}.is_leap() && d.a >= 60) ++day;
      return day;
    }
    case TimeZone::PosixRule::Date::Julian0:
      // Counted from 0 with February 29 included, so 59 is February 29 in a leap year and March 1
      // otherwise.
      return jan1 + d.a;
    case TimeZone::PosixRule::Date::MonthWeekDay:
      break;
  }
  const auto ym = std::chrono::year{year} / month{static_cast<unsigned>(d.a)};
  const sys_days first{ym / 1};
  const unsigned firstWeekday = weekday{first}.c_encoding();
  // Steps from the 1st to the first wanted week day, then adds whole weeks. For M3.2.0 in 2024,
  // March 1 is a Friday (5): 1 + (0 - 5 + 7) % 7 + 7 = 10, so March 10.
  int dayOfMonth = 1 + (d.c - static_cast<int>(firstWeekday) + 7) % 7 + 7 * (d.b - 1);
  // Week 5 means the last such day, so a result past the month's end goes back by weeks: M10.5.0
  // in 2024 first gives 34, then October 27.
  const int monthLength = static_cast<int>(unsigned{year_month_day_last{ym / last}.day()});
  while (dayOfMonth > monthLength) dayOfMonth -= 7;
  return first.time_since_epoch().count() + dayOfMonth - 1;
}

// Single-pass parser for one POSIX TZ text. A helper that fails may already have moved pos_, so
// Parse gives up at the first failure and an object serves one Parse call. The zone abbreviations
// are checked for form but not kept.
class RuleParser {
 public:
  explicit RuleParser(std::string_view s) : s_(s) {}

  std::optional<TimeZone::PosixRule> Parse() {
    TimeZone::PosixRule rule;
    if (!Name()) return std::nullopt;
    auto stdOffset = Offset(24);
    if (!stdOffset) return std::nullopt;
    // CST-8 reads as -28800 and is stored as 28800.
    rule.stdOffset = -*stdOffset;  // POSIX counts west as positive
    if (AtEnd()) return rule;
    if (!Name()) return std::nullopt;
    rule.hasDst = true;
    rule.dstOffset = rule.stdOffset + 3600;
    if (!AtEnd() && Peek() != ',') {
      auto dstOffset = Offset(24);
      if (!dstOffset) return std::nullopt;
      rule.dstOffset = -*dstOffset;
    }
    if (AtEnd()) {
      // No dates given: the traditional US rules.
      rule.start = {TimeZone::PosixRule::Date::MonthWeekDay, 3, 2, 0, 7200};
      rule.end = {TimeZone::PosixRule::Date::MonthWeekDay, 11, 1, 0, 7200};
      return rule;
    }
    if (!Eat(',')) return std::nullopt;
    auto start = Date();
    if (!start || !Eat(',')) return std::nullopt;
    auto end = Date();
    if (!end || !AtEnd()) return std::nullopt;
    rule.start = *start;
    rule.end = *end;
    return rule;
  }

 private:
  bool AtEnd() const { return pos_ >= s_.size(); }
  // The zero byte returned at the end is no letter or digit, so the scanning loops stop there
  // without an end test of their own.
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  bool Name() {
    size_t begin = pos_;
    if (Eat('<')) {
      while (!AtEnd() && Peek() != '>') {
        char c = Peek();
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return false;
        ++pos_;
      }
      // Five characters include both brackets, which leaves at least three inside, as in <+03>.
      return Eat('>') && pos_ - begin >= 5;
    }
    while (std::isalpha(static_cast<unsigned char>(Peek()))) ++pos_;
    return pos_ - begin >= 3;
  }
  std::optional<int> Number(int maxDigits) {
    int value = 0;
    int digits = 0;
    while (digits < maxDigits && std::isdigit(static_cast<unsigned char>(Peek()))) {
      value = value * 10 + (s_[pos_++] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }
  // [+-]hh[:mm[:ss]] in seconds, hours up to maxHours.
  std::optional<int32_t> Offset(int maxHours) {
    int sign = 1;
    if (Eat('-')) {
      sign = -1;
    } else {
      Eat('+');
    }
    // Three digits, because a rule's time may reach 167 hours; maxHours narrows this to 24 for
    // zone offsets.
    auto h = Number(3);
    if (!h || *h > maxHours) return std::nullopt;
    int32_t seconds = *h * 3600;
    if (Eat(':')) {
      auto m = Number(2);
      if (!m || *m > 59) return std::nullopt;
      seconds += *m * 60;
      if (Eat(':')) {
        auto sec = Number(2);
        if (!sec || *sec > 59) return std::nullopt;
        seconds += *sec;
      }
    }
    // The sign covers minutes and seconds too: -3:30 is -12600.
    return sign * seconds;
  }
  std::optional<TimeZone::PosixRule::Date> Date() {
    TimeZone::PosixRule::Date d;
    if (Eat('J')) {
      auto n = Number(3);
      if (!n || *n < 1 || *n > 365) return std::nullopt;
      d.kind = TimeZone::PosixRule::Date::Julian1;
      d.a = *n;
    } else if (Eat('M')) {
      auto m = Number(2);
      if (!m || *m < 1 || *m > 12 || !Eat('.')) return std::nullopt;
      auto w = Number(1);
      if (!w || *w < 1 || *w > 5 || !Eat('.')) return std::nullopt;
      auto wd = Number(1);
      if (!wd || *wd > 6) return std::nullopt;
      d.kind = TimeZone::PosixRule::Date::MonthWeekDay;
      d.a = *m;
      d.b = *w;
      d.c = *wd;
    } else {
      auto n = Number(3);
      if (!n || *n > 365) return std::nullopt;
      d.kind = TimeZone::PosixRule::Date::Julian0;
      d.a = *n;
    }
    // Without a time the default of 7200 s, 02:00, stays. The time may be signed: /-1 means 23:00
    // on the day before.
    if (Eat('/')) {
      auto t = Offset(167);
      if (!t) return std::nullopt;
      d.time = *t;
    }
    return d;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

// Cursor over big-endian binary data. Signed and Byte read unchecked, so the caller must ask Has
// first. pos_ must stay within the data, or the unsigned subtraction in Has wraps.
class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}
  bool Has(size_t n) const { return data_.size() - pos_ >= n; }
  void Skip(size_t n) { pos_ += n; }
  size_t pos() const { return pos_; }
  std::string_view Rest() const { return data_.substr(pos_); }
  int64_t Signed(size_t width) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<uint8_t>(data_[pos_ + i]);
    pos_ += width;
    // Copies the sign bit into the upper bytes, so the four bytes FF FF FF FE become -2. Width 8
    // needs no extension, and a shift by 64 bits would be undefined.
    if (width < 8 && (v >> (width * 8 - 1)) != 0) v |= ~uint64_t{0} << (width * 8);
    return static_cast<int64_t>(v);
  }
  uint8_t Byte() { return static_cast<uint8_t>(data_[pos_++]); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

std::optional<std::string> ReadSmallFile(const std::string& path) {
  constexpr uintmax_t kLimit = 1 << 20;  // tz files are a few kilobytes
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kLimit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string data(static_cast<size_t>(size), '\0');
  // A file that did not open or ends early puts the stream in a failed state, so both give none
  // here.
  if (!in.read(data.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return data;
}

std::string ZoneInfoDir() {
  const char* dir = std::getenv("TZDIR");
  return dir && *dir ? std::string(dir) : std::string("/usr/share/zoneinfo");
}

// Zone names are relative paths of the tz database; refuse anything that could leave it.
bool IsZoneName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos)
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' ||
           c == '+';
  });
}

std::optional<TimeZone> LoadNamed(std::string_view name) {
  // Answered without a file, so these names work where no tz database is installed.
  if (name == "UTC" || name == "Etc/UTC" || name == "GMT") return TimeZone::Utc();
  // A rule with dates contains commas and goes straight to FromPosix. CST-8 has the form of a
  // name, so it reaches the rule parser only after no usable file was found.
  if (IsZoneName(name)) {
    if (auto data = ReadSmallFile(ZoneInfoDir() + "/" + std::string(name))) {
      if (auto zone = TimeZone::FromTzif(*data, std::string(name))) return zone;
    }
  }
  return TimeZone::FromPosix(name);
}

struct ZoneCache {
  // Needed beside name, because the empty name is a real setting and also the field's initial
  // value.
  bool loaded = false;
  std::string name;
  std::shared_ptr<const TimeZone> zone;
};

}  // namespace

TimeZone TimeZone::Utc() {
  TimeZone z;
  z.name_ = "UTC";
  z.typeOffsets_ = {0};
  return z;
}

std::optional<TimeZone> TimeZone::FromPosix(std::string_view rule) {
  auto parsed = RuleParser(rule).Parse();
  if (!parsed) return std::nullopt;
  TimeZone z;
  z.name_ = std::string(rule);
  // With no transitions, OffsetAt answers from the rule for every time.
  z.typeOffsets_ = {parsed->stdOffset};
  z.rule_ = std::make_shared<PosixRule>(*parsed);
  return z;
}

std::optional<TimeZone> TimeZone::FromTzif(std::string_view data, std::string name) {
  ByteReader r(data);
  // Reads the 44-byte header: 4 bytes of magic, 1 of version, 15 reserved and six 4-byte counts.
  // It returns 0 for an invalid header, so a version byte of 0 is turned into '1'.
  auto header = [&](int64_t counts[6]) -> char {
    if (!r.Has(44) || r.Rest().substr(0, 4) != "TZif") return 0;
    r.Skip(4);
    char version = static_cast<char>(r.Byte());
    r.Skip(15);
    for (int i = 0; i < 6; ++i) counts[i] = r.Signed(4);
    for (int i = 0; i < 6; ++i)
      if (counts[i] < 0) return 0;
    return version == 0 ? '1' : version;
  };
  int64_t c[6];  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  char version = header(c);
  if (!version) return std::nullopt;
  size_t timeWidth = 4;
  // c is captured by reference, so the same lambda measures the second block once that block's
  // header has replaced the counts.
  auto blockSize = [&](size_t width) {
    return static_cast<size_t>(c[3]) * width + static_cast<size_t>(c[3]) +
           static_cast<size_t>(c[4]) * 6 + static_cast<size_t>(c[5]) +
           static_cast<size_t>(c[2]) * (width + 4) + static_cast<size_t>(c[1]) +
           static_cast<size_t>(c[0]);
  };
  if (version >= '2') {
    // Skip the 32-bit block; the 64-bit one follows with its own header.
    if (!r.Has(blockSize(4))) return std::nullopt;
    r.Skip(blockSize(4));
    if (!header(c)) return std::nullopt;
    timeWidth = 8;
  }
  // OffsetAt takes typeOffsets_.front(), so one type is the minimum. The size check covers every
  // read and skip of the block below and bounds the reserve by the data really present.
  if (c[4] == 0 || !r.Has(blockSize(timeWidth))) return std::nullopt;

  TimeZone z;
  z.name_ = std::move(name);
  const auto timeCount = static_cast<size_t>(c[3]);
  const auto typeCount = static_cast<size_t>(c[4]);
  z.transitions_.reserve(timeCount);
  for (size_t i = 0; i < timeCount; ++i) z.transitions_.push_back(r.Signed(timeWidth));
  for (size_t i = 0; i < timeCount; ++i) {
    uint8_t t = r.Byte();
    // OffsetAt uses these values as indexes without testing them again.
    if (t >= typeCount) return std::nullopt;
    z.transitionTypes_.push_back(t);
  }
  for (size_t i = 0; i < typeCount; ++i) {
    z.typeOffsets_.push_back(static_cast<int32_t>(r.Signed(4)));
    r.Skip(2);  // isdst, designation index
  }
  // The binary search in OffsetAt needs ascending times.
  if (!std::is_sorted(z.transitions_.begin(), z.transitions_.end())) return std::nullopt;
  r.Skip(static_cast<size_t>(c[5]) + static_cast<size_t>(c[2]) * (timeWidth + 4) +
         static_cast<size_t>(c[1]) + static_cast<size_t>(c[0]));

  // Only the 64-bit form is followed by a rule between two newlines. An empty or unreadable rule
  // leaves rule_ unset, and the last transition's offset then holds for all later times.
  if (timeWidth == 8) {
    std::string_view rest = r.Rest();
    if (rest.size() >= 2 && rest.front() == '\n') {
      size_t endLine = rest.find('\n', 1);
      if (endLine != std::string_view::npos && endLine > 1) {
        if (auto rule = RuleParser(rest.substr(1, endLine - 1)).Parse()) {
          z.rule_ = std::make_shared<PosixRule>(*rule);
        }
      }
    }
  }
  return z;
}

TimeZone TimeZone::Load(std::string_view name) {
  if (name.empty()) {
    const char* tz = std::getenv("TZ");
    if (tz && *tz) {
      std::string_view value = tz;
      if (value.front() == ':') value.remove_prefix(1);
      if (!value.empty() && value.front() == '/') {
        if (auto data = ReadSmallFile(std::string(value))) {
          if (auto zone = FromTzif(*data, std::string(value))) return *zone;
        }
      } else if (auto zone = LoadNamed(value)) {
        return *zone;
      }
      return Utc();  // as the C library does with a TZ it cannot read
    }
    if (auto data = ReadSmallFile("/etc/localtime")) {
      if (auto zone = FromTzif(*data, "localtime")) return *zone;
    }
    return Utc();
  }
  if (auto zone = LoadNamed(name)) return *zone;
  // A zone asked for by name must exist, whereas the device's own zone falls back to UTC.
  throw std::runtime_error("unknown time zone '" + std::string(name) + "'");
}

std::shared_ptr<const TimeZone> TimeZone::Current() {
  Runtime& runtime = Runtime::Current();
  auto& cache = runtime.State<ZoneCache>();
  const std::string& name = runtime.settings().timeZone;
  if (!cache.loaded || cache.name != name) {
    // If Load throws, the cache keeps its old entry and the next call tries again. Callers that
    // hold the earlier shared_ptr keep a valid zone after it is replaced here.
    cache.zone = std::make_shared<const TimeZone>(Load(name));
    cache.name = name;
    cache.loaded = true;
  }
  return cache.zone;
}

int32_t TimeZone::OffsetAt(int64_t t) const {
  if (!transitions_.empty() && t < transitions_.front()) return typeOffsets_.front();
  if (transitions_.empty() || (rule_ && t >= transitions_.back())) {
    if (!rule_) return typeOffsets_.empty() ? 0 : typeOffsets_.front();
    const PosixRule& rule = *rule_;
    if (!rule.hasDst) return rule.stdOffset;
    // Fold any time into 1970..2370, where the sums below cannot overflow.
    t %= kSecondsPer400Years;
    // The remainder keeps the sign of t, so a negative one is moved up into 0 to 12622780799.
    if (t < 0) t += kSecondsPer400Years;
    // The year is taken in standard time. Rounding down matters near 0: at t = 0 with an offset of
    // -18000 the local day is -1, still in 1969.
    const int64_t localDay = FloorDiv(t + rule.stdOffset, kSecondsPerDay);
    const int year = static_cast<int>(std::chrono::year_month_day{sys_days{days{localDay}}}.year());
    const int64_t start =
        RuleDay(rule.start, year) * kSecondsPerDay + rule.start.time - rule.stdOffset;
    // The end is written in daylight time, so dstOffset leads back to UTC. For
    // CET-1CEST,M3.5.0,M10.5.0/3 in 2024 both changes fall at 01:00 UTC: 02:00 less one hour on
    // March 31, 03:00 less two hours on October 27.
    const int64_t end = RuleDay(rule.end, year) * kSecondsPerDay + rule.end.time - rule.dstOffset;
    // Where start is later than end, as in southern zones, daylight time runs across the new year,
    // so it is whatever lies outside the span from end to start.
    const bool dst = start < end ? (t >= start && t < end) : !(t >= end && t < start);
    return dst ? rule.dstOffset : rule.stdOffset;
  }
  // Finds the first transition after t; the one before it is in force, so a t equal to a
  // transition already has the new offset. t is not before the first transition here, so index
  // cannot fall below 0.
  auto it = std::upper_bound(transitions_.begin(), transitions_.end(), t);
  size_t index = static_cast<size_t>(it - transitions_.begin()) - 1;
  return typeOffsets_[transitionTypes_[index]];
}

}  // namespace hs
