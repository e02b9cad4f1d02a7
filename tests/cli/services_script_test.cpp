// Timers and locks driven by a hotfix script through the executable, on an exact frame clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/cli_test.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

class ServicesScript : public hs::testing::CliTest {
 protected:
  // Runs a project whose hotfix script is `lua`; the exit code, with standard output in `out`.
  int Run(const std::string& lua, const std::string& options, std::string& out) {
    auto r = Hotshell("run " + Project("p", lua).string() + " --data " + (tmp_ / "data").string() +
                      " " + options);
    out = r.out;
    err_ = r.err;
    return r.code;
  }

  std::string err_;
};

// Frames are counted from the one that runs Main (the launch takes some frames first).
TEST_F(ServicesScript, TimerEventsAndCoolDownsFrameByFrame) {
  const std::string lua = R"(AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  local f0 = Time.frameCount
  local function say(text) print((Time.frameCount - f0) .. " " .. text) end
  TimerManager.Get(0.5):SetLoops(1)
    :OnStart(function(timer) say("start " .. timer.id) end)
    :OnComplete(function(timer) say("complete " .. timer.leftTimeInt) end)
    :OnEnd(function() say("end") end)
    :OnKill(function() say("kill") Application.Quit(0) end)
  say("lock " .. tostring(LockManager.TryLock("fire", 0.5, false)))
  TimerManager.Get():SetIntervalUpdate(0.25):OnUpdate(function()
    local took = LockManager.TryLock("fire", 0.5, false)
    say("try " .. tostring(took) .. " " .. LockManager.IsLock("fire", 2))
  end)
end
)";
  std::string out;
  ASSERT_EQ(Run(lua, "--frame-time 0.25 --frames 100000", out), 0) << err_;
  EXPECT_EQ(out,
            "0 lock true\n"
            "1 start 2\n"
            "1 try false 0.25\n"
            "2 complete 0\n"
            "2 try true 0.5\n"
            "3 try false 0.25\n"
            "4 complete 0\n"
            "4 end\n"
            "4 kill\n"
            "4 try true 0.5\n")
      << err_;
}

}  // namespace
