/*
 * Runs one Lua script against the bound formula, platform and stopwatch helpers, then checks from
 * C++ what the script logged. In the script, cases compares pairs of values and fails expects an
 * error with the given text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/script/bind.h"
#include "platform/script/script_domain.h"
#include "support/lua_prelude.h"
#include "util/util_bindings.h"
#include "util_fixture.h"

namespace hs {
namespace {

using MiscExtensionBindingsTest = testing::UtilScriptTest;

TEST_F(MiscExtensionBindingsTest, FormulaStopwatchAndPlatformPredicates) {
  // The three timed calls pass no argument, an explicit nil and two arguments; the joined text
  // none,nil,x2 shows what each action received. After the action that raises boom the stopwatch
  // must no longer run.
  Run(R"(
    cases({{FormulaExtension.Formula("1+2*3"), 7}, {FormulaExtension.Formula("7/2"), 3.5},
           {math.type(FormulaExtension.Formula("4")), "float"},
           {EditorExtension.isEditor, false}, {EditorExtension.isPC, false},
           {EditorExtension.isAndroid, true}, {EditorExtension.isIOS, false}})
    fails('Formula: "1+" cannot be evaluated', FormulaExtension.Formula, "1+")
    fails('is not a number', FormulaExtension.Formula, "1/0")

    local sw = Stopwatch.new()
    local seen = {}
    StopwatchExtension.GetMethodUseTime(sw, function() seen[#seen + 1] = "none" end)
    StopwatchExtension.GetMethodUseTime(sw, function(a) seen[#seen + 1] = tostring(a) end, nil)
    StopwatchExtension.GetMethodUseTime(sw, function(a, b) seen[#seen + 1] = a .. b end, "x", 2)
    cases({{table.concat(seen, ","), "none,nil,x2"}, {sw.IsRunning, false}})
    fails("boom", StopwatchExtension.GetMethodUseTime, sw, function() error("boom") end)
    cases({{sw.IsRunning, false}})
    fails("a function expected", StopwatchExtension.GetMethodUseTime, sw, 5)
    fails("the stopwatch is nil", StopwatchExtension.GetMethodUseTime, nil, print)
    local started = Stopwatch.StartNew()
    cases({{started.IsRunning, true}, {math.type(started.ElapsedMilliseconds), "integer"}})
    started:Stop()
    started:Reset()
    cases({{started.ElapsedMilliseconds, 0}})
  )");
  const auto info = log().Captured(LogLevel::Info);
  // One line for each call that finished. The call that raised and the two with a wrong argument
  // add none.
  ASSERT_EQ(info.size(), 3u);
  for (const auto& line : info) {
    // The measured time can vary from run to run, so just the text around it is compared; rfind
    // with position 0 tests for a prefix.
    EXPECT_EQ(line.rfind("total: ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " ms") << line;
  }
}

}  // namespace
}  // namespace hs
