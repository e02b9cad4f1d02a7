#include "util/time_zone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util_fixture.h"

namespace hs {
namespace {

using testing::At;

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
};

TEST(TimeZone, PosixRules) {
  ExpectOffsets(*TimeZone::FromPosix("CET-1CEST,M3.5.0,M10.5.0/3"), kBerlin);
  ExpectOffsets(*TimeZone::FromPosix("AEST-10AEDT,M10.1.0,M4.1.0/3"), kSydney);
  ExpectOffsets(*TimeZone::FromPosix("CST-8"), {{At(1970, 1, 1), 8}, {At(2038, 6, 1), 8}});
  EXPECT_EQ(TimeZone::FromPosix("<+0545>-5:45")->OffsetAt(0), 5 * 3600 + 45 * 60);
  ExpectOffsets(*TimeZone::FromPosix("EST5EDT"),  // no dates: the US rules
                {{At(2024, 3, 10, 6, 59, 59), -5}, {At(2024, 3, 10, 7, 0, 0), -4}});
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

}  // namespace
}  // namespace hs
