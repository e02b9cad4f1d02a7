// Runs the hotshell executable as a user would.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/audio_fixture.h"
#include "support/cli_test.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

using Result = hs::testing::CliResult;
using hs::testing::ReadFile;
using hs::testing::WriteFile;

// Starts the hotshell executable with whole command lines and judges it by its exit code, standard
// output and standard error. Most tests build a small project around a Lua App script in the
// temporary folder, run it, and compare the lines the script prints. A run ends with 0 at its
// frame limit or with the code given to Application.Quit; 1 stands for a failure at run time and 2
// for bad usage. Where several cases share a data folder, later ones see what earlier ones left
// there.
class HotshellRun : public hs::testing::CliTest {
 protected:
  // Adds nothing to the command line: a test that runs a project passes --data itself, or the run
  // would use the default folder in the user's home.
  Result Run(const std::string& args) { return Hotshell(args); }
};

TEST_F(HotshellRun, DemoPrintsItsLinesAndQuits) {
  auto data = tmp_ / "data";
  // There is no frame limit here, so the demo has to quit by itself.
  Result r = Run("run " + Demo() + " --data " + data.string() + " --arg greeting=hi");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("AppHotfix.Main: environment Development, isOpenGM true"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("argument greeting = hi"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("health screen hidden"), std::string::npos) << r.out;
  // The demo must run without a single warning.
  EXPECT_EQ(r.err, "");
}

TEST_F(HotshellRun, FrameLimitEndsWithZeroAndProjectWithoutAppKeepsRunning) {
  // The project is put together by hand because it must have no App script. It has no scene.json
  // either, and that alone is no error.
  auto project = tmp_ / "empty";
  fs::create_directories(project / "Resources/UI");
  std::ofstream(project / "Resources/AssetsConfig.json") << "[]";
  fs::copy_file(fs::path(Demo()) / "Resources/UI/Health.json",
                project / "Resources/UI/Health.json");
  // 40 frames at 120 a second take about a third of a second.
  Result r = Run("run " + project.string() + " --data " + (tmp_ / "d").string() +
                 " --frames 40 --fps 120");
  EXPECT_EQ(r.code, 0);
  // The project ships no font: one line names the system font that serves instead.
  EXPECT_EQ(
      r.out,
      "UI font 'SourceHanSansCN-Medium' is not in the resources folder; its texts use the system "
      "font 'Noto Sans CJK SC'\n");
  // The missing App script is reported on standard error, yet the client keeps running until the
  // limit and ends with 0.
  EXPECT_NE(r.err.find("找不到App文件\n"), std::string::npos) << r.err;
}

// The run ends (quit or frame limit) while script routines are running or were just stopped, or
// after the script disposed its domain: the process exits with its code and the routines end
// quietly; a routine whose own Dispose fails is reported and the exit code stays.
TEST_F(HotshellRun, EndingWhileScriptRoutinesRunKeepsTheExitCode) {
  struct Case {
    const char* name;
    const char* start;  // Lua run in Main before the run ends
    const char* err;    // expected on standard error (besides the launch's notices), or ""
  };
  // Forever and Iterator never finish by themselves, so the end of the run always meets a routine
  // that is still running, except in the case that stops it first.
  const Case cases[] = {
      {"coroutine", "App.Instance:StartCoroutine(Coroutine(Forever))", ""},
      {"iterator", "App.Instance:StartCoroutine(Iterator())", ""},
      {"nested",
       "App.Instance:StartCoroutine(Coroutine(function() coroutine.yield(Coroutine(Forever)) end))",
       ""},
      {"stopped", "App.Instance:StopCoroutine(App.Instance:StartCoroutine(Coroutine(Forever)))",
       ""},
      {"disposed",
       "App.Instance:StartCoroutine(Coroutine(Forever)); App.Instance:StartCoroutine(Iterator());"
       "HotfixRuntimeManager.Dispose()",
       ""},
      {"failing",
       "local it = Iterator(); function it:Dispose() error('no way out') end;"
       "App.Instance:StartCoroutine(it)",
       "Unhandled error in a routine: App:"},
  };
  for (const auto& c : cases) {
    // Each case ends once by the script's Quit and once by the frame limit.
    for (bool quit : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (quit ? " quit" : " frames"));
      // The case's code runs before the print and the Quit. In the `disposed` case this means that
      // Main goes on after its domain was disposed, and both calls must still work.
      std::string lua = std::string(R"(
        function Forever() while true do coroutine.yield(nil) end end
        function Iterator()
          return { MoveNext = function(self) return true end,
                   get_Current = function(self) return nil end,
                   Dispose = function(self) end }
        end
        AppHotfix = {}
        function AppHotfix.Main(isOpenGM)
          )") + c.start +
                        R"(
          print("started")
          )" + (quit ? "Application.Quit(9)" : "") +
                        "\nend\n";
      auto project = Project(std::string(c.name) + (quit ? "-quit" : "-frames"), lua);
      Result r = Run("run " + project.string() + " --data " + (tmp_ / "d").string() +
                     (quit ? "" : " --frames 120 --fps 120"));
      // 9 is a code the shell doesn't give by itself in these tests, so it shows that the script's
      // own code comes through.
      EXPECT_EQ(r.code, quit ? 9 : 0) << r.err;
      EXPECT_EQ(r.out, "started\n") << r.err;
      // The C++ runtime prints this word when an exception escapes and ends the process.
      EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
      // Leaving out the first letter lets one search find both "Error" and "error".
      if (*c.err)
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      else
        EXPECT_EQ(r.err.find("rror"), std::string::npos) << r.err;
    }
  }
}

TEST_F(HotshellRun, BadInputGetsOneLineAndWritesNothing) {
  // This folder is deliberately not created: after each case it must still be missing.
  auto data = tmp_ / "data";
  auto badScene = tmp_ / "bad";
  fs::create_directories(badScene / "Resources");
  std::ofstream(badScene / "scene.json") << "{oops";
  auto hugeNumber = tmp_ / "hugenumber";
  fs::create_directories(hugeNumber / "Resources");
  // 1e400 is valid JSON but larger than a double can hold, which ends near 1.8e308.
  std::ofstream(hugeNumber / "scene.json") << R"({"App": {"EnvType": 1e400}})";
  auto noResources = tmp_ / "noresources";
  fs::create_directories(noResources);
  // The scene is fine here; what the project lacks is its Resources folder.
  std::ofstream(noResources / "scene.json") << "{}";
  auto sceneFolder = tmp_ / "scenefolder";
  fs::create_directories(sceneFolder / "Resources");
  // A folder stands where the scene file should be.
  fs::create_directories(sceneFolder / "scene.json");
  auto sceneDangling = tmp_ / "scenedangling";
  fs::create_directories(sceneDangling / "Resources");
  // The link exists but its target doesn't. A check that follows links would take this for a
  // project without a scene file, which is allowed, so the broken link has to be told apart from
  // that.
  fs::create_symlink(tmp_ / "nowhere.json", sceneDangling / "scene.json");
  // Some cases carry a small frame limit, so that a project accepted by mistake ends soon instead
  // of running on.
  const std::string cases[] = {
      "run " + (tmp_ / "missing").string() + " --data " + data.string(),
      "run " + badScene.string() + " --data " + data.string(),
      "run " + hugeNumber.string() + " --data " + data.string(),
      "run " + noResources.string() + " --data " + data.string() + " --frames 5",
      "run " + sceneFolder.string() + " --data " + data.string() + " --frames 5",
      "run " + sceneDangling.string() + " --data " + data.string() + " --frames 5",
      "run " + Demo() + " --data " + data.string() + " --bogus",
      "run " + Demo() + " --data " + data.string() + " --arg novalue",
      "run " + Demo() + " --data " + data.string() + " --frames -3",
      "run " + Demo() + " --data " + data.string() + " --reachability wifi",
      "frobnicate",
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args);
    Result r = Run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
    // The cases share the folder, so this is checked after each one and the first that writes is
    // the one named.
    EXPECT_FALSE(fs::exists(data));
  }
}

// Bad usage ends with 2 and a failure at run time with 1, each as one line that names the problem.
TEST_F(HotshellRun, CommandLineErrorsNameTheProblemAndTheirKind) {
  const std::string run = "run " + Demo() + " --data " + (tmp_ / "data").string();
  const std::string content = (tmp_ / "content").string();
  // The pack and serve cases need a content folder that exists, so that only the option under test
  // is wrong.
  WriteFile(tmp_ / "content/a.txt", "a");
  struct Case {
    std::string args;
    int code;
    const char* err;  // expected in the one line
  };
  // The values sit at or beyond the edges: 65536 is one above the highest port, 400 nines overflow
  // a double, and the long frame count doesn't fit 64 bits. `--previous` gets a folder that exists
  // but that no pack wrote. The last two cases are well-formed commands that fail only once they
  // work: a pattern that matches no file, and a data folder below /dev/null, which is no folder.
  // They end with 1.
  const Case cases[] = {
      {"frobnicate", 2, "unknown command 'frobnicate'"},
      {run + " --fps " + std::string(400, '9'), 2, "--fps must be 0 or more\n"},
      {run + " --fps -1", 2, "--fps must be 0 or more\n"},
      {run + " --fps nan", 2, "--fps must be 0 or more\n"},
      {run + " --frames 0", 2, "--frames must be 1 or more\n"},
      {run + " --frame-time 0", 2, "--frame-time must be from 0.000001 to 3600 seconds\n"},
      {run + " --frame-time inf", 2, "--frame-time must be from"},
      {run + " --frame-time 0.5 --fps 30", 2, "excludes"},
      {run + " --frames 99999999999999999999999", 2, "--frames must be 1 or more\n"},
      {"serve " + content + " --port 65536", 2, "--port must be 0 to 65535\n"},
      {"serve " + content + " --port -1", 2, "--port must be 0 to 65535\n"},
      {"serve " + (tmp_ / "missing").string(), 2, "not found"},
      {"pack " + content + " --out " + (tmp_ / "o").string() + " --version 1 --keep 0", 2,
       "--keep must be 1 to 1000\n"},
      {"pack " + content + " --out " + (tmp_ / "o").string() + " --version 1 --previous " +
           (tmp_ / "missing").string(),
       2, "previous output folder not found"},
      {"pack " + content + " --out " + (tmp_ / "o").string() + " --version 1 --previous " + content,
       2, "is not an output folder of a pack"},
      {"pack " + content + " --out " + (tmp_ / "o").string() + " --version 1 --patch-ratio 1.5", 2,
       "--patch-ratio must be a fraction above 0 and at most 1\n"},
      {"pack " + content + " --out " + (tmp_ / "o").string() + " --version 1 --patch-level 20", 2,
       "--patch-level must be 1 to 19\n"},
      {"pack " + content + " --out " + (tmp_ / "o").string() + " --version 1 --patch-jobs 0", 2,
       "--patch-jobs must be 1 to 64\n"},
      {"pack " + content + " --out " + (tmp_ / "o").string() + " --version 1 --deps " +
           (tmp_ / "missing.json").string(),
       2, "not found"},
      {"pack " + content + " --out " + (tmp_ / "o").string() + " --version 1 --zip '*.none'", 1,
       "matches no content file"},
      {"run " + Demo() + " --data /dev/null/data", 1, "hotshell: error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    // rfind from position 0 asks whether the text starts with the program's name.
    EXPECT_EQ(r.err.rfind("hotshell: ", 0), 0u) << r.err;
    // The first line break is also the last character, so there is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST_F(HotshellRun, FrameTimeAdvancesTheClockByExactlyThatEachFrame) {
  auto project = Project("p", R"(AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  App.Instance:StartCoroutine(Coroutine(function()
    for k = 1, 3 do
      print(("%d %.6f %.6f %.6f"):format(Time.frameCount, Time.time, Time.unscaledTime, Time.deltaTime))
      coroutine.yield(nil)
    end
    Application.Quit(0)
  end))
end
)");
  // 0.25 is a power of two, so its multiples are exact in a double and the six printed decimals
  // lose nothing. That is why the checks below compare with EXPECT_EQ and no tolerance.
  Result r = Run("run " + project.string() + " --data " + (tmp_ / "d").string() +
                 " --frame-time 0.25 --frames 100000");
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  int count = 0;
  long long frame = 0;
  double time = 0, unscaled = 0, delta = 0;
  // Takes four numbers a line and stops at the end of the output or at the first text that isn't a
  // number.
  while (lines >> frame >> time >> unscaled >> delta) {
    ++count;
    // The time follows from the frame number alone: frame 2 is at 0.5 s, frame 3 at 0.75 s.
    EXPECT_EQ(time, 0.25 * static_cast<double>(frame)) << r.out;
    EXPECT_EQ(unscaled, time) << r.out;
    EXPECT_EQ(delta, 0.25) << r.out;
  }
  // Without this count, output that doesn't parse would end the loop at once and pass unchecked.
  EXPECT_EQ(count, 3) << r.out;
}

// --log-time: every line, printed or logged, from the script or from a worker, starts with its
// frame and the seconds since the start.
TEST_F(HotshellRun, LogTimeStartsEachLineWithItsFrameAndTime) {
  auto project = Project("p", R"(AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  print("main")
  App.Instance:StartCoroutine(Coroutine(function()
    coroutine.yield(nil)
    coroutine.yield(nil)
    print("two frames later")
    Application.Quit(0)
  end))
end
)");
  // Only the frame numbers are fixed by the script. The seconds are matched by their form, with
  // three decimals.
  Result r = Run("run " + project.string() + " --data " + (tmp_ / "d").string() +
                 " --frame-time 0.25 --frames 100 --log-time");
  ASSERT_EQ(r.code, 0) << r.err;
  // Main runs in frame 1, and the routine it starts takes its first step in that frame as well.
  // Two yields later the second line is printed in frame 3.
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex(R"(\[1 \d+\.\d{3}s\] main\n\[3 \d+\.\d{3}s\] two frames later\n)")))
      << r.out;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);)
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d+ \d+\.\d{3}s\] .+)"))) << line;
  // Without the flag the lines are as they are.
  r = Run("run " + project.string() + " --data " + (tmp_ / "d").string() + " --frame-time 0.25");
  EXPECT_EQ(r.out, "main\ntwo frames later\n");
}

// Routines started from Main, after an await and from ContinueWith take their second step in the
// frame after their first, wherever in a frame (or between frames) the starting code ran.
TEST_F(HotshellRun, ARoutineStartedAnywhereStepsOncePerFrame) {
  // Probe notes the frame number at two steps of a routine and prints the difference, which must
  // be 1. The delays of 1 ms end at varying moments, and 20 rounds give them a chance to fall at
  // different places in a frame. The wait of 50 ms before Quit lets the last routines take their
  // second step.
  auto project = Project("p", R"(AppHotfix = {}
local function Probe(tag)
  local f = {}
  App.Instance:StartCoroutine(Coroutine(function()
    for k = 1, 2 do
      f[k] = Time.frameCount
      coroutine.yield(nil)
    end
    print(tag .. " " .. (f[2] - f[1]))
  end))
end
function AppHotfix.Main(isOpenGM)
  Probe("main")
  async(function()
    for i = 1, 20 do
      await(Task.Delay(1))
      Probe("await")
      Task.Delay(1):ContinueWith(function() Probe("continue") end)
    end
    await(Task.Delay(50))
    Application.Quit(0)
  end)
end
)");
  // The frame limit is only a safety stop here; the script's Quit is meant to come long before it.
  Result r = Run("run " + project.string() + " --data " + (tmp_ / "d").string() +
                 " --fps 0 --frames 10000000");
  ASSERT_EQ(r.code, 0) << r.err;
  std::map<std::string, int> started;
  std::istringstream lines(r.out);
  std::string tag;
  long long frames = 0;
  while (lines >> tag >> frames) {
    // Counting by tag shows which kind of start lost a routine.
    ++started[tag];
    EXPECT_EQ(frames, 1) << tag << "\n" << r.out;
  }
  // One line from Main, 20 after an await and 20 from ContinueWith make 41. A routine that never
  // reached its second step prints nothing and would be missing here.
  EXPECT_EQ(started, (std::map<std::string, int>{{"await", 20}, {"continue", 20}, {"main", 1}}))
      << r.out;
}

TEST_F(HotshellRun, VersionAndHelpWithItsDefaults) {
  // At this place --version asks for the program's own version and needs no value.
  Result v = Run("--version");
  EXPECT_EQ(v.code, 0) << v.err;
  EXPECT_EQ(v.out.rfind("hotshell ", 0), 0u) << v.out;
  EXPECT_EQ(v.out.find('\n'), v.out.size() - 1) << v.out;

  // `pack --version` stays the assets version of the content.
  WriteFile(tmp_ / "content/a.txt", "a");
  // The same option after `pack` takes a value, so the two meanings must not be mixed up.
  Result p = Run("pack " + (tmp_ / "content").string() + " --out " + (tmp_ / "o").string() +
                 " --version 2.0.0");
  EXPECT_EQ(p.code, 0) << p.err;
  EXPECT_TRUE(fs::exists(tmp_ / "o/Android/Update-2.0.0.json"));
  // It counts the files given and names the ones it adds.
  EXPECT_TRUE(std::regex_match(
      p.out,
      std::regex("packed 1 content file into .*/o/Android \\(digest [0-9a-f]{16}\\): 1 "
                 "bundle file, 0 packages, and the dependency manifest android-[0-9a-f]{16}, "
                 "Update-2.0.0.json and MD5-2.0.0.txt\n")))
      << p.out;

  struct Case {
    const char* args;
    std::vector<std::string> shown;
  };
  // The help must show the defaults and ranges, not just the option names.
  const Case cases[] = {
      {"run --help", {"--fps", "60", "--data", "~/.local/share/hotshell/<project>"}},
      {"serve --help", {"--port", "0 to 65535"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    for (const auto& s : c.shown) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
  }
}

// A script error leaves the client running, unless --exit-on-error ends the run with 1 at the first
// one; the frame limit ends a run that goes on with 0.
TEST_F(HotshellRun, ExitOnErrorEndsTheRunAtTheFirstScriptError) {
  struct Case {
    const char* name;
    const char* lua;  // the App script; "" for a project without one
    const char* err;  // the error or warning expected on standard error
  };
  // The cases fail at successive stages: the script doesn't compile, Main raises an error, a
  // routine fails one frame later, Main lacks the parameter and isn't called, and there is no App
  // script at all.
  const Case cases[] = {
      {"compile", "AppHotfix = {", "the script App (Resources/App.bytes) does not compile: 1:"},
      {"main", "AppHotfix = {}; function AppHotfix.Main(gm) error('main broke') end", "main broke"},
      {"routine",
       "AppHotfix = {}; function AppHotfix.Main(gm) App.Instance:StartCoroutine(Coroutine("
       "function() coroutine.yield(nil); error('routine broke') end)) end",
       "routine broke"},
      {"entry", "AppHotfix = {}; function AppHotfix.Main() end", "was not called"},
      {"noapp", "", "找不到App文件"},
  };
  for (const auto& c : cases) {
    for (bool exitOnError : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (exitOnError ? " exit-on-error" : ""));
      auto project = Project(c.name, c.lua);
      // An empty `lua` stands for a project without the script, so the file that Project wrote is
      // taken away again. An empty file would be another case.
      if (!*c.lua) fs::remove(project / "Resources/App.bytes");
      // One second of frames leaves time for the error in the routine, which comes after a yield.
      Result r = Run("run " + project.string() + " --data " + (tmp_ / "d").string() +
                     " --frames 120 --fps 120" + (exitOnError ? " --exit-on-error" : ""));
      EXPECT_EQ(r.code, exitOnError ? 1 : 0) << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      // Compares two truth values: the closing note must appear with the flag and must be absent
      // without it.
      EXPECT_EQ(r.err.find("(--exit-on-error)\n") != std::string::npos, exitOnError) << r.err;
    }
  }
  // Without an error the flag changes nothing.
  auto good =
      Project("good", "AppHotfix = {}; function AppHotfix.Main(gm) Application.Quit(4) end");
  // There is no frame limit, so the script's Quit has to end the run, and its code 4 must not be
  // changed by the flag.
  Result r = Run("run " + good.string() + " --data " + (tmp_ / "d").string() + " --exit-on-error");
  EXPECT_EQ(r.code, 4) << r.err;
}

TEST_F(HotshellRun, NewWritesTheTemplateAsAProjectThatRuns) {
  auto project = tmp_ / "fresh";
  Result n = Run("new " + project.string());
  ASSERT_EQ(n.code, 0) << n.err;
  // The expected files are read from the source tree, so a change to the template needs no change
  // here.
  const fs::path templ = fs::path(HS_SOURCE_DIR) / "samples/new";
  size_t files = 0;
  // The loop goes over the template and not over the new project, which may hold more files, such
  // as the stubs checked below.
  for (const auto& e : fs::recursive_directory_iterator(templ)) {
    if (!e.is_regular_file()) continue;
    ++files;
    auto rel = fs::relative(e.path(), templ);
    SCOPED_TRACE(rel.string());
    EXPECT_EQ(ReadFile(project / rel), ReadFile(e.path()));
  }
  // A template folder that is empty would make the loop above pass without comparing anything;
  // this lower bound prevents that.
  EXPECT_GE(files, 5u);
  // The editor finds the shell's classes where .luarc.json says.
  EXPECT_NE(ReadFile(project / ".luarc.json").find("\".hotshell/stubs\""), std::string::npos);
  size_t stubs = 0;
  // Each comparison adds 1 for a Lua file and 0 for another one.
  for (const auto& e : fs::directory_iterator(project / ".hotshell/stubs"))
    stubs += e.path().extension() == ".lua";
  EXPECT_GT(stubs, 0u);
  // One known class is looked up in its stub, so that stubs without content don't pass.
  EXPECT_NE(ReadFile(project / ".hotshell/stubs/update.lua").find("---@class Downloader"),
            std::string::npos);
  // --exit-on-error turns an error in the template's script into exit code 1. Otherwise the run
  // ends with 0, at the latest after 600 frames.
  Result r = Run("run " + project.string() + " --data " + (tmp_ / "d").string() +
                 " --exit-on-error --frames 600");
  EXPECT_EQ(r.code, 0) << r.err;
  // The whole output is compared, so the template may print nothing beyond the font notice and its
  // greeting.
  EXPECT_EQ(
      r.out,
      "UI font 'SourceHanSansCN-Medium' is not in the resources folder; its texts use the system "
      "font 'Noto Sans CJK SC'\n"
      "Hello from AppHotfix.Main: environment Development, isOpenGM false\n");
  EXPECT_EQ(r.err.find("font"), std::string::npos) << r.err;  // no font warning
}

TEST_F(HotshellRun, NewRefusesAnythingButAMissingOrEmptyFolder) {
  // One target is a folder with a file in it, the other a plain file where a folder is expected.
  WriteFile(tmp_ / "full/keep.txt", "mine");
  WriteFile(tmp_ / "file", "mine");
  fs::create_directories(tmp_ / "empty");
  struct Case {
    const char* dir;
    int code;
  };
  for (Case c : {Case{"full", 2}, Case{"file", 2}, Case{"empty", 0}}) {
    SCOPED_TRACE(c.dir);
    Result r = Run(std::string("new ") + (tmp_ / c.dir).string());
    EXPECT_EQ(r.code, c.code) << r.err;
    // scene.json stands for the template: it must be there exactly when the command succeeded. For
    // the plain file the path leads through something that isn't a folder, which fs::exists
    // answers with false.
    EXPECT_EQ(fs::exists(tmp_ / c.dir / "scene.json"), c.code == 0);
  }
  // The refused targets must keep their content.
  EXPECT_EQ(ReadFile(tmp_ / "full/keep.txt"), "mine");
  EXPECT_EQ(ReadFile(tmp_ / "file"), "mine");
}

TEST_F(HotshellRun, StoredManifestThatDoesNotMapGetsOneErrorLineAndMainRuns) {
  auto data = tmp_ / "data";
  fs::create_directories(data / "HotfixResources");
  // The JSON breaks off before the value of `size`, like a file that was only partly written.
  std::ofstream(data / "HotfixResources/Update-1.0.0.json") << R"({"files":[{"path":"a","size":)";
  // The frame limit bounds a launch that fails and leaves the health screen up.
  Result r = Run("run " + Demo() + " --data " + data.string() + " --frames 600");
  EXPECT_EQ(r.code, 0) << r.err;
  // The broken manifest must not keep the script from starting.
  EXPECT_NE(r.out.find("AppHotfix.Main: environment Development"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
  EXPECT_NE(r.err.find("Update-1.0.0.json does not map"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// The script sees the same playback whatever the output; the WAV file holds what was mixed.
TEST_F(HotshellRun, AudioPlaysOnTheEngineClockAndGoesToAWavFile) {
  // The script plays 10 frames of 0.02 s, so it pauses the tone at about 0.2 s of its 0.5 s. After
  // UnPause 40 more frames give 0.8 s for the remaining 0.3 s, so the source has ended by the last
  // print and its time is back at 0. The drift compares the position of the source with the time
  // passed on the engine clock.
  auto project = Project("p", R"(AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  local clip = Loader.LoadAsset(AudioClip, "Tone", nil)
  print(("clip %.3f %d %d %d"):format(clip.length, clip.samples, clip.channels, clip.frequency))
  local s = GameObject.new("Speaker"):AddComponent(AudioSource)
  s.clip = clip
  s.volume = 0.5
  s:Play()
  local t0 = Time.unscaledTime
  App.Instance:StartCoroutine(Coroutine(function()
    for k = 1, 10 do coroutine.yield(nil) end
    local drift = s.time - (Time.unscaledTime - t0)
    print(("drift %.4f playing %s"):format(math.abs(drift), tostring(s.isPlaying)))
    s:Pause()
    print(("paused %s %s"):format(tostring(s.isPlaying), tostring(s.time > 0)))
    AudioListener.volume = 0.5
    print(("listener %.2f"):format(AudioListener.volume))
    s:UnPause()
    for k = 1, 40 do coroutine.yield(nil) end
    print(("ended %s %.4f"):format(tostring(s.isPlaying), s.time))
    Application.Quit(0)
  end))
end
)");
  hs::testing::AddToneToProject(project, 0.5);
  // The text ends with --data and no value, so each run below adds a data folder of its own.
  std::string common = "run " + project.string() + " --frame-time 0.02 --frames 100000 --data ";
  auto wav = tmp_ / "out.wav";
  Result toFile = Run(common + (tmp_ / "d1").string() + " --audio-out " + wav.string());
  ASSERT_EQ(toFile.code, 0) << toFile.err;
  // 0.5 s at 48000 samples a second are 24000 samples, in one channel.
  EXPECT_NE(toFile.out.find("clip 0.500 24000 1 48000"), std::string::npos) << toFile.out;
  EXPECT_NE(toFile.out.find("drift 0.0000 playing true"), std::string::npos) << toFile.out;
  EXPECT_NE(toFile.out.find("paused false true"), std::string::npos) << toFile.out;
  EXPECT_NE(toFile.out.find("listener 0.50"), std::string::npos) << toFile.out;
  EXPECT_NE(toFile.out.find("ended false 0.0000"), std::string::npos) << toFile.out;
  Result nowhere = Run(common + (tmp_ / "d2").string() + " --audio none");
  ASSERT_EQ(nowhere.code, 0) << nowhere.err;
  // The printed lines contain positions and states of playback, so equal text means that the
  // script can't tell the two outputs apart.
  EXPECT_EQ(nowhere.out, toFile.out);
  EXPECT_EQ(nowhere.err.find("audio"), std::string::npos) << nowhere.err;

  // The info starts zeroed, so a channel count still at 0 below means that the file could not be
  // read.
  SF_INFO info{};
  const std::vector<float> data = hs::testing::ReadWav(wav, info);
  ASSERT_NE(info.channels, 0) << "the WAV output does not open";
  // Whole frames of 0.02 s, the tone in them, and silence once it ended.
  EXPECT_EQ(info.frames % 960, 0);
  // The script alone waits for 50 frames, so more than 40 must be in the file. This also
  // guarantees enough data for the windows below.
  ASSERT_GT(info.frames, 960 * 40);
  // Skips the silence before the tone, so the loudness is measured from the first sample that
  // isn't zero.
  size_t start = 0;
  while (start < data.size() && data[start] == 0) ++start;
  // The window holds 5 engine frames of 960 sample frames with 2 channels, 9600 values or 0.1 s.
  // That fits into the 0.2 s that play before the pause.
  ASSERT_LT(start + 960 * 2 * 5, data.size());
  EXPECT_GT(hs::testing::Rms(std::span<const float>(data).subspan(start, 960 * 2 * 5)), 0.05);
  // The tone ends about 0.3 s after UnPause and the run goes on for 0.5 s more, so the last 0.1 s
  // must be silent.
  EXPECT_LT(hs::testing::Rms(std::span<const float>(data).subspan(data.size() - 960 * 2 * 5)),
            1e-4);

  Result bad = Run(common + (tmp_ / "d3").string() + " --audio loud");
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("--audio must be device or none"), std::string::npos) << bad.err;
  // The folder of the output file doesn't exist. This counts as a bad option with code 2, not as a
  // failure at run time.
  Result unwritable = Run(common + (tmp_ / "d4").string() + " --audio-out /nonexistent/x.wav");
  EXPECT_EQ(unwritable.code, 2);
  EXPECT_NE(unwritable.err.find("/nonexistent/x.wav"), std::string::npos) << unwritable.err;
}

}  // namespace
