// Runtime fixture for the utilities: fixes "now", the time zone and the culture.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <string_view>

#include "platform/script/script_domain.h"
#include "platform/script/script_error.h"
#include "support/lua_prelude.h"
#include "support/runtime_fixture.h"
#include "util/date_format_info.h"
#include "util/util_bindings.h"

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

// The utilities' script bindings in a domain of their own, with the stack balance checked.
class UtilScriptTest : public UtilTest {
 protected:
  UtilScriptTest() {
    domain.SetCheckStackBalance(true);
    RegisterUtilBindings(domain);
    domain.LoadAssembly(kLuaPrelude, "prelude");
  }
  ~UtilScriptTest() override { EXPECT_EQ(domain.stackViolations(), 0); }

  void Run(std::string_view code) {
    try {
      domain.LoadAssembly(code, "test");
    } catch (const script::ScriptError& e) {
      ADD_FAILURE() << e.what();
    }
  }

  script::ScriptDomain domain;
};

}  // namespace hs::testing
