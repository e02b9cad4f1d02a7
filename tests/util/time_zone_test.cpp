#include "util/time_zone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/scoped_env.h"
#include "util_fixture.h"

namespace hs {
namespace {

using testing::At;
using testing::ScopedEnv;

int64_t Unix(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

struct OffsetCase {
  std::chrono::system_clock::time_point utc;
  int32_t offsetHours;
};

void ExpectOffsets(const TimeZone& zone, const std::vector<OffsetCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(zone.OffsetAt(Unix(c.utc)), c.offsetHours * 3600)
        << zone.name() << " at " << Unix(c.utc);
  }
}

// Central Europe: summer time from the last Sunday of March 01:00 UTC to the last Sunday of
// October 01:00 UTC.
const std::vector<OffsetCase> kBerlin = {
    {At(2024, 3, 31, 0, 59, 59), 1},
    {At(2024, 3, 31, 1, 0, 0), 2},
    {At(2024, 10, 27, 0, 59, 59), 2},
    {At(2024, 10, 27, 1, 0, 0), 1},
    {At(2024, 1, 15), 1},
    {At(2024, 7, 15), 2},
    {At(2100, 1, 15), 1},
    {At(2100, 7, 15), 2},  // past the file's transitions
};
// Sydney: summer time (southern) from the first Sunday of October to the first Sunday of April.
const std::vector<OffsetCase> kSydney = {
    {At(2024, 1, 15), 11},
    {At(2024, 7, 15), 10},
    {At(2024, 4, 6, 15, 59, 59), 11},  // 03:00 local daylight time, April 7th
    {At(2024, 4, 6, 16, 0, 0), 10},
    {At(2024, 10, 5, 15, 59, 59), 10},  // 02:00 local standard time, October 6th
    {At(2024, 10, 5, 16, 0, 0), 11},
    {At(2101, 1, 1), 11},
    {At(2101, 7, 1), 10},
};
// Nuuk: the rule's times are local standard time and may be negative (01:00 UTC both ways).
const std::vector<OffsetCase> kNuuk = {
    {At(2024, 3, 31, 0, 59, 59), -2},
    {At(2024, 3, 31, 1, 0, 0), -1},
    {At(2024, 10, 27, 0, 59, 59), -1},
    {At(2024, 10, 27, 1, 0, 0), -2},
    {At(2100, 1, 15), -2},
    {At(2100, 7, 15), -1},
};

// The zone of a rule that must parse (UTC, after a failure, when it does not).
TimeZone Rule(std::string_view rule) {
  auto zone = TimeZone::FromPosix(rule);
  if (!zone) ADD_FAILURE() << "rejected " << rule;
  return zone ? *zone : TimeZone::Utc();
}

TEST(TimeZone, PosixRules) {
  ExpectOffsets(Rule("CET-1CEST,M3.5.0,M10.5.0/3"), kBerlin);
  ExpectOffsets(Rule("AEST-10AEDT,M10.1.0,M4.1.0/3"), kSydney);
  ExpectOffsets(Rule("<-02>2<-01>,M3.5.0/-1,M10.5.0/0"), kNuuk);
  ExpectOffsets(Rule("CST-8"), {{At(1970, 1, 1), 8}, {At(2038, 6, 1), 8}});
  EXPECT_EQ(Rule("<+0545>-5:45").OffsetAt(0), 5 * 3600 + 45 * 60);
  ExpectOffsets(Rule("EST5EDT"),  // no dates: the US rules
                {{At(2024, 3, 10, 6, 59, 59), -5}, {At(2024, 3, 10, 7, 0, 0), -4}});
}

// Rules hold for any year: the Gregorian calendar and its week days repeat every 400 years, so a
// time some hundred million such cycles away has the offset of the same date now.
TEST(TimeZone, RulesHoldAtFarTimes) {
  constexpr int64_t kCycle = int64_t{146097} * 86400;
  const TimeZone zone = Rule("AEST-10AEDT,M10.1.0,M4.1.0/3");
  for (int64_t cycles : {int64_t{-730'000'000}, int64_t{-1}, int64_t{1}, int64_t{730'000'000}}) {
    for (const auto& c : kSydney) {
      EXPECT_EQ(zone.OffsetAt(Unix(c.utc) + cycles * kCycle), c.offsetHours * 3600)
          << cycles << " cycles from " << Unix(c.utc);
    }
  }
  for (int64_t t : {INT64_MIN, INT64_MAX}) {
    const int32_t offset = zone.OffsetAt(t);
    EXPECT_TRUE(offset == 10 * 3600 || offset == 11 * 3600) << t << ": " << offset;
  }
}

TEST(TimeZone, RejectsWhatIsNoRule) {
  for (std::string_view bad :
       {"", "X", "CST", "CST-", "CST-8CDT,M3", "CST-8CDT,M13.1.0,M1.1.0", "CST-99"}) {
    EXPECT_FALSE(TimeZone::FromPosix(bad).has_value()) << bad;
  }
  EXPECT_FALSE(TimeZone::FromTzif("TZif2 but truncated", "x").has_value());
  EXPECT_FALSE(TimeZone::FromTzif("", "x").has_value());
}

TEST(TimeZone, ZoneFilesOfTheTzDatabase) {
  if (!testing::HasZoneFile("Europe/Berlin")) GTEST_SKIP() << "no tz database (tzdata)";
  ExpectOffsets(TimeZone::Load("Europe/Berlin"), kBerlin);
  ExpectOffsets(TimeZone::Load("Australia/Sydney"), kSydney);
  ExpectOffsets(TimeZone::Load("America/Nuuk"), kNuuk);
  // Past the file's last transition (2037) only its closing rule knows summer time.
  ExpectOffsets(TimeZone::Load("America/New_York"), {{At(2100, 1, 15), -5}, {At(2100, 7, 15), -4}});
  // Shanghai kept summer time from 1986 to 1991.
  ExpectOffsets(TimeZone::Load("Asia/Shanghai"),
                {{At(1988, 7, 1), 9}, {At(1988, 12, 1), 8}, {At(2024, 7, 1), 8}});
}

TEST(TimeZone, UnknownNamesFailNamingThem) {
  for (std::string name : {"Mars/Olympus", "../../etc/passwd", "/etc/localtime", "Asia"}) {
    try {
      TimeZone::Load(name);
      ADD_FAILURE() << name;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(TimeZone::Load("UTC").OffsetAt(Unix(At(2024, 7, 1))), 0);
}

class TimeZoneCurrent : public testing::RuntimeTest {};

TEST_F(TimeZoneCurrent, FollowsTheRuntimeSetting) {
  rt->settings().timeZone = "CST-8";
  EXPECT_EQ(TimeZone::Current()->OffsetAt(0), 8 * 3600);
  rt->settings().timeZone = "<-03>3";
  EXPECT_EQ(TimeZone::Current()->OffsetAt(0), -3 * 3600);
}

// The device's zone: TZ names a zone of the database (which TZDIR moves), a zone file by its path,
// or a rule; what cannot be read is UTC, as in the C library.
class TimeZoneDevice : public testing::RuntimeTest {};

TEST_F(TimeZoneDevice, FollowsTzAndTzdir) {
  if (!testing::HasZoneFile("Europe/Berlin")) GTEST_SKIP() << "no tz database (tzdata)";
  const auto dir = rt->persistentDataPath() / "zoneinfo";
  const std::string berlin = (dir / "Test" / "Berlin").string();
  const std::string garbage = (dir / "Test" / "Garbage").string();
  testing::WriteFile(berlin, testing::ReadFile("/usr/share/zoneinfo/Europe/Berlin"));
  testing::WriteFile(garbage, "TZif2 but truncated");
  const ScopedEnv tzdir("TZDIR", dir.string());

  struct Case {
    std::string tz;
    int32_t winterHours, summerHours;
  };
  const std::vector<Case> cases = {
      {"Test/Berlin", 1, 2},
      {":Test/Berlin", 1, 2},
      {berlin, 1, 2},
      {":" + berlin, 1, 2},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1, 2},
      {"Asia/Shanghai", 0, 0},  // not in the folder TZDIR names
      {garbage, 0, 0},
      {"Test/Garbage", 0, 0},
      {"Mars/Olympus", 0, 0},
  };
  for (const auto& c : cases) {
    const ScopedEnv tz("TZ", c.tz);
    const TimeZone zone = TimeZone::Load("");
    EXPECT_EQ(zone.OffsetAt(Unix(At(2100, 1, 15))), c.winterHours * 3600) << c.tz;
    EXPECT_EQ(zone.OffsetAt(Unix(At(2100, 7, 15))), c.summerHours * 3600) << c.tz;
  }
}

}  // namespace
}  // namespace hs
