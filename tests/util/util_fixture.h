// Runtime fixture for the utilities: fixes "now", the time zone and the culture.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "support/runtime_fixture.h"
#include "util/date_format_info.h"

namespace hs::testing {

// A Unix instant from a local wall-clock time at a fixed UTC offset in hours.
inline std::chrono::system_clock::time_point At(int y, int mo, int d, int h = 0, int mi = 0,
                                                int s = 0, int offsetHours = 0) {
  using namespace std::chrono;
  const sys_days day{year{y} / month{static_cast<unsigned>(mo)} / static_cast<unsigned>(d)};
  return system_clock::time_point(day) + hours{h - offsetHours} + minutes{mi} + seconds{s};
}

inline int64_t UnixMs(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

inline bool HasZoneFile(const std::string& name) {
  return std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / name);
}

class UtilTest : public RuntimeTest {
 protected:
  UtilTest() {
    // China Standard Time as a POSIX rule, so that no tz database is needed.
    rt->settings().timeZone = "CST-8";
    DateFormatInfo::SetCurrent(DateFormatInfo::ChineseSimplified());
  }
  void SetNow(std::chrono::system_clock::time_point t) { rt->settings().now = t; }
};

}  // namespace hs::testing
