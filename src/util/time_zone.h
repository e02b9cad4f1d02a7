// Local time zones for the date and time helpers.
//
// GCC 12's libstdc++ has no time zone database (std::chrono::tzdb), and switching the TZ variable
// around localtime_r would race with other threads' getenv (libcurl reads proxy variables on the
// transfer thread). So zones are read here, without touching the environment: a zone is a compiled
// tz database file (TZif, RFC 8536, from TZDIR or /usr/share/zoneinfo) or a POSIX TZ rule text
// ("CST-8", "CET-1CEST,M3.5.0,M10.5.0/3").
//
// date/tz (Debian's libdate-tz, which reads the system's zoneinfo) was measured against this reader
// and not taken: past a file's last transition (2037) it keeps the last offset instead of following
// the file's closing rule; it reads only /usr/share/zoneinfo (no TZDIR) and zones only by name (not
// a TZ path or a copied /etc/localtime); its rule reader (ptz.h) does not compile as C++20 with
// GCC 12 and rejects the negative rule times of real zones (America/Nuuk). Its lookups are no
// faster; bench/time_zone_bench.cpp compares the two.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hs {

class TimeZone {
 public:
  static TimeZone Utc();
  // "" is the device's zone (TZ variable, else /etc/localtime, else UTC). Otherwise a zone name
  // of the tz database or a POSIX TZ rule; throws std::runtime_error naming an unknown zone.
  static TimeZone Load(std::string_view name);
  // The zone named by the current Runtime's settings().timeZone, loaded once per name.
  static std::shared_ptr<const TimeZone> Current();

  // Parses TZif data; none when it is not a valid TZif file.
  static std::optional<TimeZone> FromTzif(std::string_view data, std::string name);
  // Parses a POSIX TZ rule; none when it is not one.
  static std::optional<TimeZone> FromPosix(std::string_view rule);

  // Offset of local time from UTC, in seconds east of Greenwich, at a Unix time.
  int32_t OffsetAt(int64_t unixSeconds) const;
  const std::string& name() const { return name_; }

  // Public for the parser's helpers; not part of the interface.
  struct PosixRule;

 private:
  TimeZone() = default;

  std::string name_;
  std::vector<int64_t> transitions_;       // ascending Unix times
  std::vector<uint8_t> transitionTypes_;   // index into typeOffsets_ per transition
  std::vector<int32_t> typeOffsets_;       // UTC offset of each local time type
  std::shared_ptr<const PosixRule> rule_;  // after the last transition (or the whole zone)
};

}  // namespace hs
