/*
 * Checks the formula evaluator, the stopwatch, the helper that times an action and logs the
 * running total, and the platform flags. ManualClock replaces real time, so elapsed values are
 * exact and no test has to sleep. The timing helper leaves the stopwatch stopped but does not
 * reset it, so one stopwatch adds up over several calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/editor_extension.h"
#include "util/formula_extension.h"
#include "util/stopwatch.h"
#include "util/stopwatch_extension.h"
#include "util_fixture.h"

namespace hs {
namespace {

using namespace std::chrono_literals;

TEST(FormulaExtensionTest, ArithmeticWithTheUsualPrecedence) {
  struct Case {
    const char* expression;
    double value;
  };
  // % has the rank of * and / and groups from the left: 2*3%4 is 6%4 = 2, not 2*3 = 6. A remainder
  // takes the sign of the dividend (-7%3 is -1) and works on fractions.
  const Case cases[] = {
      {"1+2*3", 7},        {"7/2", 3.5},           {"(1+2)*3", 9},   {"7%3", 1},
      {"-7%3", -1},        {"7.5%2", 1.5},         {"2*-3", -6},     {"-(2+3)", -5},
      {"+4", 4},           {" 1 + 2 ", 3},         {"10-4-3", 3},    {"8/4/2", 1},
      {"1e3+0.5", 1000.5}, {"0.1+0.2", 0.1 + 0.2}, {"((((1))))", 1}, {"2*3%4", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    // Compared exactly: 0.1+0.2 must be the same double that C++ computes.
    EXPECT_EQ(FormulaExtension::Formula(c.expression), c.value);
  }
}

TEST(FormulaExtensionTest, WhatCannotBeEvaluatedIsAnErrorNamingIt) {
  struct Case {
    std::string expression;
    std::string part;
  };
  // Positions count from 0, so the comma in 1,2 is at 1. Division by zero parses but has no usable
  // result, hence the other message.
  const std::vector<Case> cases = {
      {"", "cannot be evaluated"},
      {"1+", "cannot be evaluated"},
      {"(1+2", "cannot be evaluated"},
      {"x+1", "unexpected character at position 0"},
      {"sin(1)", "unexpected character at position 0"},
      {"1,2", "unexpected character at position 1"},
      {"1?2:3", "unexpected character at position 1"},
      {"2^3", "unexpected character at position 1"},
      {"1/0", "is not a number"},
      {"5%0", "is not a number"},
      {std::string(20001, '1'), "cannot be evaluated"},
  };
  for (const auto& c : cases) {
    // Keeps the 20001-digit expression short in the trace.
    SCOPED_TRACE(c.expression.substr(0, 20));
    try {
      FormulaExtension::Formula(c.expression);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.part), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("Formula: ", 0), 0u) << e.what();
    }
  }
}

// A stopwatch on a clock the test moves.
struct ManualClock {
  Stopwatch::Clock::time_point now{};
  Stopwatch Make() {
    // The lambda holds a pointer to this clock, so the clock must outlive the stopwatch and stay
    // at its address.
    return Stopwatch([this] { return now; });
  }
};

TEST(StopwatchTest, AccumulatesBetweenStartsAndStops) {
  ManualClock clock;
  Stopwatch s = clock.Make();
  s.Start();
  clock.now += 5ms;
  EXPECT_TRUE(s.IsRunning());
  EXPECT_EQ(s.ElapsedMilliseconds(), 5);
  s.Stop();
  clock.now += 100ms;  // stopped: not counted
  // Resuming keeps the 5 ms; with the 2.5 ms below the total is 7.5 ms, read as 7.
  s.Start();
  s.Start();  // already running: no restart
  clock.now += 2500us;
  s.Stop();
  EXPECT_EQ(s.ElapsedMilliseconds(), 7);  // whole milliseconds, rounded down
  s.Restart();
  clock.now += 1ms;
  EXPECT_EQ(s.ElapsedMilliseconds(), 1);
  // Called while running, so it has to stop the stopwatch as well as clear it.
  s.Reset();
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(s.ElapsedMilliseconds(), 0);
}

using StopwatchExtensionTest = testing::RuntimeTest;

TEST_F(StopwatchExtensionTest, LogsTheAccumulatedWholeMilliseconds) {
  ManualClock clock;
  Stopwatch s = clock.Make();
  StopwatchExtension::GetMethodUseTime<>(s, std::function<void()>([&] { clock.now += 12ms; }));
  std::string seen;
  StopwatchExtension::GetMethodUseTime<std::string, int>(
      s, std::function<void(std::string, int)>([&](std::string a, int b) {
        seen = a + std::to_string(b);
        clock.now += 30ms;
      }),
      "x", 1);
  EXPECT_EQ(seen, "x1");
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(log().Captured(LogLevel::Info),
            (std::vector<std::string>{"total: 12 ms", "total: 42 ms"}));

  // A failing action: the error reaches the caller, no line, and the stopwatch stops.
  EXPECT_THROW(StopwatchExtension::GetMethodUseTime<>(s, std::function<void()>([&] {
                                                        // Time moves before the throw, so the total of 42 +
                                                        // 1 = 43 ms below proves that the time of a failed
                                                        // action still counts.
                                                        clock.now += 1ms;
                                                        throw std::runtime_error("boom");
                                                      })),
               std::runtime_error);
  EXPECT_FALSE(s.IsRunning());
  EXPECT_EQ(s.ElapsedMilliseconds(), 43);
  EXPECT_EQ(log().Captured(LogLevel::Info).size(), 2u);
}

// The script bindings test expects the same four values in Lua.
TEST(EditorExtensionTest, TheAndroidBuildsValues) {
  EXPECT_FALSE(EditorExtension::isEditor);
  EXPECT_FALSE(EditorExtension::isPC);
  EXPECT_TRUE(EditorExtension::isAndroid);
  EXPECT_FALSE(EditorExtension::isIOS);
}

}  // namespace
}  // namespace hs
