// `hotshell run --watch`: App edited while the run goes on, as a person in an editor would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/audio/audio_fixture.h"
#include "support/cli_test.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using hs::testing::CliResult;
using hs::testing::ReadFile;
using hs::testing::WriteFile;

class HotshellWatch : public hs::testing::CliTest {
 protected:
  ~HotshellWatch() override {
    if (run_.joinable()) run_.join();
  }
  void Start(const fs::path& project, const std::string& options) {
    run_ = std::thread([this, project, options] {
      result_ = Hotshell("run " + project.string() + " --data " + (tmp_ / "data").string() +
                         " --watch --audio none " + options);
    });
  }
  // Waits (at most 20 s) until standard output or error holds `text`.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 2000; ++i) {
      if (ReadFile(tmp_ / "out").find(text) != std::string::npos ||
          ReadFile(tmp_ / "err").find(text) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  CliResult Finish() {
    run_.join();
    return result_;
  }
  // An editor's save: the new text goes to a file beside App and is renamed over it (a new inode).
  static void SaveByRename(const fs::path& file, const std::string& text) {
    WriteFile(file.string() + ".tmp~", text);
    fs::rename(file.string() + ".tmp~", file);
  }
  // A save in several writes to the same file, a few milliseconds apart.
  static void SaveInPieces(const fs::path& file, const std::string& text) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (size_t at = 0; at < text.size(); at += text.size() / 3 + 1) {
      std::fwrite(text.data() + at, 1, std::min(text.size() - at, text.size() / 3 + 1), f);
      std::fflush(f);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    std::fclose(f);
  }

  std::thread run_;
  CliResult result_;
};

// The first script starts everything that could call it later; each edit replaces the script, and
// nothing of the one before runs after its reload line. Errors end the run (--exit-on-error).
TEST_F(HotshellWatch, TwoEditsReplaceTheScriptAndNothingOfTheOldOneRunsAfter) {
  const fs::path project = Project("p", R"(AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  PlayerPrefs.SetInt("kept", 7)
  TimerManager.Get(0.02):SetLoops(-1):OnComplete(function() print("v1 timer") end)
  TimerManager.Delay(0.3, function() print("v1 delayed timer") end, false)
  App.Instance:StartCoroutine(Coroutine(function()
    while true do coroutine.yield(nil); Tick = (Tick or 0) + 1; if Tick % 5 == 0 then print("v1 routine") end end
  end))
  async(function() while true do await(Task.Delay(20)); print("v1 delay") end end)
  Task.Delay(300):ContinueWith(function() print("v1 continued") end)
  local keep = GameObject.new("v1 persistent"); GameObject.DontDestroyOnLoad(keep)
  GameObject.new("v1 object")
  AudioManager.OnLoad(function(name) return Loader.LoadAsset(AudioClip, name, nil) end)
  local s = AudioManager.PlayMusic("Tone", 1)
  AudioManager.PlayMusic("Tone", 1):GetAudioEvent():AddEvent(0.3, function() print("v1 audio event") end)
  PoolerManager.OnLoad(function(path) return GameObject.new("v1 pooled") end)
  PoolerManager.Set("cubes", PoolerManager.Get("cubes", "Cube"), true)
  Vorta.SdkManager.Instance.userSdk:Login(Vorta.LoginType.WeChat, function(ret) print("v1 login") end,
                                          10, function() print("v1 login timed out") end)
  print("v1 ready")
end
)");
  hs::testing::AddToneToProject(project, 5.0);
  WriteFile(tmp_ / "scenario.json", R"({"delayMs": 300})");
  const fs::path app = project / "Resources/App.bytes";
  Start(project, "--exit-on-error --sdk-scenario " + (tmp_ / "scenario.json").string());
  for (const char* line : {"v1 ready", "v1 routine", "v1 timer", "v1 delay"})
    ASSERT_TRUE(WaitFor(line)) << line;

  SaveByRename(app, R"(AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  print("v2 main", PlayerPrefs.GetInt("kept", 0), IsNull(GameObject.Find("v1 persistent")),
        IsNull(GameObject.Find("v1 object")), IsNull(GameObject.Find("RootManager")),
        AudioManager.musicName)
  print("v2 pool", pcall(PoolerManager.Get, "cubes", "Cube"))
  TimerManager.Get(0.02):SetLoops(-1):OnComplete(function() print("v2 timer") end)
end
)");
  ASSERT_TRUE(WaitFor("v2 main"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past every wait of v1
  SaveInPieces(app, R"(AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  print("v3 main")
  TimerManager.Delay(0.5, function() Application.Quit(0) end, false)
end
)");
  CliResult r = Finish();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("Unhandled"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("disposed"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("disposed"), std::string::npos) << r.out;

  const std::string& out = r.out;
  const auto first = out.find("live reload: App.bytes changed");
  ASSERT_NE(first, std::string::npos) << out;
  const auto second = out.find("live reload: App.bytes changed", first + 1);
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_EQ(out.find("live reload:", second + 1), std::string::npos) << "one reload a save\n"
                                                                     << out;
  EXPECT_NE(out.rfind("v1 timer", first), std::string::npos) << out;
  EXPECT_NE(out.rfind("v1 routine", first), std::string::npos) << out;
  EXPECT_NE(out.rfind("v1 delay", first), std::string::npos) << out;
  // The old script runs on while the new App is loaded and compiled; from the switch on, which
  // the new Main's first line follows at once, nothing of it runs.
  const auto v2main = out.find("v2 main"), v3main = out.find("v3 main");
  ASSERT_NE(v2main, std::string::npos) << out;
  ASSERT_NE(v3main, std::string::npos) << out;
  EXPECT_EQ(out.find("v1 ", v2main), std::string::npos) << out;
  // Preferences stay; the script's objects go, the shell's persistent root stays.
  EXPECT_NE(out.find("v2 main\t7\ttrue\ttrue\tfalse\tnil", first), std::string::npos) << out;
  EXPECT_NE(out.find("v2 timer", first), std::string::npos) << out;
  EXPECT_LT(v2main, second);
  EXPECT_GT(v3main, second);
  EXPECT_EQ(out.find("v2 ", v3main), std::string::npos) << out;
}

// A save that does not compile, or that removes the entry asset, leaves the running script on,
// with one line saying why; the next good save replaces it. These are no script failures.
TEST_F(HotshellWatch, AnAppThatDoesNotCompileKeepsTheRunningScript) {
  const fs::path project = Project("p", R"(AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  TimerManager.Get(0.02):SetLoops(-1):OnComplete(function() print("v1 tick") end)
  print("v1 ready")
end
)");
  const fs::path app = project / "Resources/App.bytes";
  Start(project, "--exit-on-error");
  ASSERT_TRUE(WaitFor("v1 ready"));
  SaveByRename(app, "AppHotfix = {}\nfunction AppHotfix.Main(isOpenGM)\n  print(\nend\n");
  ASSERT_TRUE(WaitFor("does not compile"));
  const auto refusedAt = ReadFile(tmp_ / "out").size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SaveByRename(app,
               "AppHotfix = {}\nfunction AppHotfix.Main(isOpenGM)\n  print('v2 main')\n"
               "  Application.Quit(0)\nend\n");
  CliResult r = Finish();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("live reload: the script App (Resources/App.bytes) does not compile: 4: "
                       "unexpected symbol near 'end'; the running script stays\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("v1 tick", refusedAt), std::string::npos) << "the old script ran on\n"
                                                                 << r.out;
  EXPECT_NE(r.out.find("v2 main"), std::string::npos) << r.out;
}

}  // namespace
