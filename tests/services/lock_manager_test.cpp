/*
 * Drives named time locks through simulated frames and checks when they hold, how much time
 * remains and what becomes of their records. Lock and TryLock set an end time on the game clock or
 * the unscaled clock. IsLock returns the remaining time rounded up, and it also releases a lock
 * that has run out. Until such a query the expired record can still be found; once released it
 * waits in a cache for the next lock. The counts of cached records rely on each test starting with
 * an empty cache.
 */
#include "services/lock_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "support/runtime_fixture.h"

namespace hs {
namespace {

class LockTest : public testing::RuntimeTest {
 protected:
  // A step of 0.25 has an exact binary form, so sums such as 0.75 carry no rounding error and the
  // tests can compare times with EXPECT_EQ.
  void Frames(int n, float dt = 0.25f) { RuntimeTest::Frames(n, dt); }
};

TEST_F(LockTest, TryLockLetsOneActionThroughPerPeriod) {
  EXPECT_TRUE(LockManager::TryLock("attack", 1, false));
  EXPECT_FALSE(LockManager::TryLock("attack", 1, false));
  Frames(3);  // 0.75 s
  EXPECT_FALSE(LockManager::TryLock("attack", 1, false));
  EXPECT_EQ(LockManager::IsLock("attack", 2), 0.25f);
  Frames(1);  // 1 s: released by the query
  EXPECT_TRUE(LockManager::TryLock("attack", 1, false));
  EXPECT_TRUE(LockManager::TryLock("other", 1, false));  // names are apart
}

TEST_F(LockTest, ScaledLocksStandStillWhenTheGameClockDoes) {
  LockManager::Lock("scaled", 0.5f, false);
  LockManager::Lock("unscaled", 0.5f, true);
  player().SetTimeScale(0);
  Frames(4);
  // Four frames add 1 s of unscaled time, past the 0.5 s end, while the stopped game clock leaves
  // the scaled lock its full 0.5 s.
  EXPECT_EQ(LockManager::IsLock("scaled", 2), 0.5f);
  EXPECT_EQ(LockManager::IsLock("unscaled", 2), 0);
  EXPECT_EQ(LockManager::Find("unscaled"), nullptr);
}

TEST_F(LockTest, RemainingTimeIsRoundedUpToTheDecimalPlaces) {
  struct Case {
    float duration;
    int validNum;
    float expected;
  };
  // The remaining time is rounded up at the given place: 0.123 with 2 places is 12.3 hundredths,
  // so 13, giving 0.13. A negative count rounds to tens, so 0.5 with -1 gives 10, while an exact
  // 3.0 stays 3.
  const Case cases[] = {
      {0.2f, 0, 1},     {0.123f, 2, 0.13f}, {1.5f, 0, 2}, {0.001f, 1, 0.1f},
      {2.25f, 1, 2.3f}, {0.5f, -1, 10},     {3.0f, 0, 3}, {0.123f, 3, 0.123f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.duration) + " to " + std::to_string(c.validNum) + " places");
    LockManager::Lock("l", c.duration, false);
    EXPECT_EQ(LockManager::IsLock("l", c.validNum), c.expected);
    LockManager::UnLock("l");
  }
}

// Powers of ten this large or small do not fit a normal float. The query must then return the
// plain 0.5 rather than a rounded 0, which would read as expired.
TEST_F(LockTest, PlacesBeyondTheFloatRangeDoNotReleaseALiveLock) {
  for (int places : {40, 1000, -40}) {
    SCOPED_TRACE(places);
    LockManager::Lock("l", 0.5f, false);
    EXPECT_EQ(LockManager::IsLock("l", places), 0.5f);
    EXPECT_NE(LockManager::Find("l"), nullptr);
  }
}

TEST_F(LockTest, QueriesOfFreeNamesCreateNothing) {
  EXPECT_EQ(LockManager::IsLock("never", 2), 0);
  EXPECT_FALSE(LockManager::Find("never"));
  LockManager::AddTime("never", 5);
  LockManager::UnLock("never");
  EXPECT_FALSE(LockManager::Find("never"));
  EXPECT_EQ(LockManager::cachedCount(), 0u);
}

TEST_F(LockTest, ZeroOrNegativeDurationLeavesARecordTheNextQueryReleases) {
  for (float duration : {0.0f, -1.0f}) {
    SCOPED_TRACE(duration);
    LockManager::Lock("l", duration, false);
    ASSERT_NE(LockManager::Find("l"), nullptr);
    EXPECT_EQ(LockManager::IsLock("l", 2), 0);
    EXPECT_EQ(LockManager::Find("l"), nullptr);
  }
  // The second pass takes the record that the first one released, so the count stays at 1.
  EXPECT_EQ(LockManager::cachedCount(), 1u);  // the one record, reused
}

TEST_F(LockTest, AddTimeMovesTheEndAndCanReviveAnExpiredLock) {
  LockManager::Lock("l", 1, false);
  LockManager::AddTime("l", 0.5f);
  EXPECT_EQ(LockManager::IsLock("l", 2), 1.5f);
  LockManager::AddTime("l", -1);
  EXPECT_EQ(LockManager::IsLock("l", 2), 0.5f);

  Frames(4);  // 1 s: expired, but nobody asked
  ASSERT_NE(LockManager::Find("l"), nullptr);
  // The second is added to the old end, not to the current time: 0.5 + 1 = 1.5, and at clock 1
  // that leaves 0.5. Find did not release the record, so there was still an end to move.
  LockManager::AddTime("l", 1);
  EXPECT_EQ(LockManager::IsLock("l", 2), 0.5f);
}

TEST_F(LockTest, LockingAgainRestartsWithTheNewClockAndDuration) {
  LockManager::Lock("l", 5, false);
  Frames(2);
  LockManager::Lock("l", 1, true);
  auto info = LockManager::Find("l");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->lockName, "l");
  EXPECT_TRUE(info->isUnScaletime);
  // Two frames bring the clock to 0.5, and the new duration of 1 replaces the old 5, so the end is
  // 1.5.
  EXPECT_EQ(info->endtime, 1.5f);
  player().SetTimeScale(0);
  Frames(4);
  EXPECT_EQ(LockManager::IsLock("l", 2), 0);
}

TEST_F(LockTest, ReleasedRecordsAreReusedFirstInFirstOutAndCleared) {
  LockManager::Lock("a", 1, true);
  LockManager::Lock("b", 1, false);
  auto a = LockManager::Find("a");
  auto b = LockManager::Find("b");
  LockManager::UnLock("a");
  LockManager::UnLock("b");
  EXPECT_EQ(LockManager::cachedCount(), 2u);
  LockManager::Lock("c", 2, false);
  auto c = LockManager::Find("c");
  // The record released first is taken first. It had belonged to an unscaled lock, so the checks
  // below show that name, clock and end are all set anew.
  EXPECT_EQ(c, a);
  EXPECT_EQ(c->lockName, "c");
  EXPECT_FALSE(c->isUnScaletime);
  EXPECT_EQ(c->endtime, 2);
  LockManager::Lock("d", 2, false);
  EXPECT_EQ(LockManager::Find("d"), b);
  EXPECT_EQ(LockManager::cachedCount(), 0u);
}

}  // namespace
}  // namespace hs
