// Timers and locks driven by a hotfix script through the executable, on an exact frame clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

using hs::testing::ReadFile;
using hs::testing::WriteFile;

class ServicesScript : public ::testing::Test {
 protected:
  ServicesScript() {
    tmp_ = fs::temp_directory_path() /
           ("hotshell-services-" + std::to_string(::getpid()) + "-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
  }
  ~ServicesScript() override { fs::remove_all(tmp_); }

  // Runs a project whose hotfix script is `lua`; the exit code, with standard output in `out`.
  int Run(const std::string& lua, const std::string& options, std::string& out) {
    const fs::path project = tmp_ / "p";
    const fs::path demo = fs::path(HS_SOURCE_DIR) / "samples/demo";
    WriteFile(project / "Resources/AssetsConfig.json",
              R"(["assets/resources/app.bytes", "assets/resources/ui/health.json"])");
    WriteFile(project / "Resources/App.bytes", lua);
    WriteFile(project / "Resources/UI/Health.json", ReadFile(demo / "Resources/UI/Health.json"));
    const std::string cmd = std::string(HS_BINARY_DIR) + "/src/cli/hotshell run " +
                            project.string() + " --data " + (tmp_ / "data").string() + " " +
                            options + " >" + (tmp_ / "out").string() + " 2>" +
                            (tmp_ / "err").string() + " </dev/null";
    const int status = std::system(cmd.c_str());
    out = ReadFile(tmp_ / "out");
    err_ = ReadFile(tmp_ / "err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path tmp_;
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
