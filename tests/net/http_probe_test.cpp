/*
 * Checks the speed and size helpers against fixed tables, and NetSpeedPing against a manually
 * stepped clock. The ping tests that need a predictable network run inside a private one, where
 * echo replies can be switched off, and are skipped where none can be made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "net/http.h"
#include "platform/core/frame_loop.h"
#include "platform/core/runtime.h"
#include "support/test_server.h"
#include "util/utility.h"

namespace hs {
namespace {

using namespace std::chrono_literals;

TEST(HttpProbes, NormalizedNetSpeed) {
  struct Case {
    int64_t ms, size, expected;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The result is size * 1000 / ms, with times below 1 counted as 1: (-5, 10) gives 10000.
  // Fractions drop toward zero, so (3, -1) gives -333, and results too large for 64 bits stop at
  // the type's limits.
  const Case cases[] = {
      {500, 2048, 4096}, {0, 2048, 2048000},
      {1, 10, 10000},    {-5, 10, 10000},
      {3, 1, 333},       {2, 0, 0},
      {3, -1, -333},     {1000, 7, 7},
      {1, kMax, kMax},   {1, -kMax, std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Http::NormalizedNetSpeed(c.ms, c.size), c.expected) << c.ms << " " << c.size;
  }
}

TEST(HttpProbes, GetFormatSizeIsTheUtilityFormatter) {
  for (int64_t size : {0LL, 1023LL, 1024LL, 1536LL, 5LL << 20, 3LL << 30, 1LL << 40, -7LL}) {
    for (const char* space : {"", " "}) {
      EXPECT_EQ(Http::GetFormatSize(size, space), Utility::GetFormatSize(size, space)) << size;
    }
  }
}

// Runs NetSpeedPing on the manual clock; returns its value and the clock time it took.
std::string TimedPing(const std::string& ip, float timeout) {
  RuntimeOptions o;
  o.captureLog = true;
  o.workerThreads = 2;
  Runtime rt(std::move(o));
  auto start = rt.player().RealNow();
  // Frames of 1/32 s (exact in binary): a 100 ms wait ends in the fourth frame, after 0.125 s.
  auto task = Http::NetSpeedPing(ip, timeout);
  if (!test::PumpUntil([&] { return task.IsCompleted(); }, 10s, 1.0f / 32)) return "not completed";
  auto took = std::chrono::duration<double>(rt.player().RealNow() - start).count();
  // Divides by the 0.125 s that one wait really takes here, so 1.25 s reads as 10 waits.
  return std::to_string(task.Result()) + " after " + std::to_string(std::lround(took / 0.125)) +
         " waits";
}

TEST(HttpProbes, PingOfSomethingThatCannotBePingedCompletesAtOnce) {
  RuntimeOptions o;
  o.captureLog = true;
  Runtime rt(std::move(o));
  auto task = Http::NetSpeedPing("not-an-ip", 5);
  // No frame has been pumped, so the failure must be settled within the call.
  ASSERT_TRUE(task.IsCompleted());
  EXPECT_EQ(task.Result(), -1);
}

TEST(HttpProbes, PingCountsWaitsUntilTheTimeout) {
  // In a network of its own whose loopback ignores echo requests: nothing ever answers.
  auto out = test::RunInPrivateNetwork(
      [] {
        return TimedPing("127.0.0.1", 1) + "; " + TimedPing("127.0.0.1", 0) + "; " +
               TimedPing("127.0.0.1", -3) + "; " + TimedPing("127.0.0.1", 0.35f);
      },
      /*ignoreEcho=*/true);
  if (!out) GTEST_SKIP() << "no private network namespace here";
  // Waits count as their nominal 100 ms: 1 s takes 10, though 8 would fill it on this clock, and
  // 0.35 s takes 4. Zero and negative timeouts still wait once.
  EXPECT_EQ(*out, "-1 after 10 waits; -1 after 1 waits; -1 after 1 waits; -1 after 4 waits");
}

TEST(HttpProbes, PingAnswerIsTheRoundTripTime) {
  auto out = test::RunInPrivateNetwork([] {
    RuntimeOptions o;
    o.captureLog = true;
    Runtime rt(std::move(o));
    auto task = Http::NetSpeedPing("127.0.0.1", 2);
    if (!test::PumpUntil([&] { return task.IsCompleted(); }, 10s)) return std::string("hung");
    int ms = task.Result();
    // Zero is a valid answer, since a loopback reply can take under a millisecond.
    return std::string(ms >= 0 && ms < 2000 ? "answered" : "unanswered: " + std::to_string(ms));
  });
  if (!out) GTEST_SKIP() << "no private network namespace here";
  EXPECT_EQ(*out, "answered");
}

}  // namespace
}  // namespace hs
