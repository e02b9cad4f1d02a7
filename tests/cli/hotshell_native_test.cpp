// `hotshell run` with the native SDK component: the development backend by default, a scenario
// file, and the JNI backend with the Java stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_test.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using hs::testing::WriteFile;

// Logs in, then prints what the SDK manager's script component receives and quits.
constexpr const char* kLoginScript = R"lua(AppHotfix = {}
Sdk = {}
Sdk.__index = Sdk
function Sdk:OnEventMsg(json)
  print("event " .. json:match('"eventFlag":(%-?%d+)'))
  Application.Quit(0)
end
function Sdk:OnFailEventMsg(json)
  print("failure " .. json:match('"code":(%-?%d+)') .. " " .. json:match('"message":"([^"]*)"'))
end
function AppHotfix.Main(isOpenGM)
  GameObject.new("SdkManager"):AddScriptComponent(setmetatable({}, Sdk))
  NativeClass.GetStatic("com.vorta.sdks.SdkManager", "userSdkManager"):Call("login", {1})
end
)lua";

class HotshellNative : public hs::testing::CliTest {
 protected:
  HotshellNative() { Project("p", kLoginScript); }

  fs::path project() const { return tmp_ / "p"; }
  fs::path data() const { return tmp_ / "data"; }

  using Result = hs::testing::CliResult;
  // A run bounded to 10 s of frames.
  Result Run(const std::string& options, const std::string& environment = "") {
    return Hotshell("run " + project().string() + " --data " + data().string() +
                        " --fps 200 --frames 2000 " + options,
                    environment);
  }
  fs::path Scenario(const std::string& json, const std::string& name = "scenario.json") {
    WriteFile(tmp_ / name, json);
    return tmp_ / name;
  }
};

TEST_F(HotshellNative, TheDevelopmentBackendAnswersByDefaultAndLogsEachCallWithSecretsMasked) {
  Result r = Run("");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("native userSdkManager.login(1)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("event 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\\\"accessToken\\\":\\\"***\\\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("test-access-token"), std::string::npos) << r.out;
}

TEST_F(HotshellNative, AScenarioFileChoosesTheAnswer) {
  auto file = Scenario(R"({"operations": {"login": {"answer": "failure", "code": 1001,
                          "message": "no network"}}})");
  Result r = Run("--sdk-scenario " + file.string());
  ASSERT_EQ(r.code, 0) << r.err;
  auto event = r.out.find("event 2\n"), failure = r.out.find("failure 1001 no network\n");
  EXPECT_NE(event, std::string::npos) << r.out;
  EXPECT_NE(failure, std::string::npos) << r.out;
}

TEST_F(HotshellNative, BadNativeOptionsEndTheRunBeforeItStarts) {
  struct Case {
    std::string options, error;
  };
  const std::vector<Case> cases = {
      {"--sdk-scenario " + Scenario("{\"delayMs\": -5}").string(), "delayMs"},
      {"--sdk-scenario " + (tmp_ / "missing.json").string(), "missing.json"},
      {"--native-classpath " + (tmp_ / "nowhere").string(), "nowhere"},
      // The Java stand-in reads the same file: it is checked before the VM starts.
      {"--native-classpath " + tmp_.string() + " --sdk-scenario " +
           Scenario(R"({"operations": {"fly": {}}})", "fly.json").string(),
       "operations.fly"},
  };
  for (auto& c : cases) {
    Result r = Run(c.options);
    EXPECT_EQ(r.code, 2) << c.options;
    EXPECT_EQ(r.err.rfind("hotshell: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(data())) << "nothing is written for " << c.options;
  }
}

TEST_F(HotshellNative, TheJniBackendRunsTheJavaStandInOnAClassPathOfTheGamesOwnClasses) {
  auto classes = fs::path(HS_BINARY_DIR) / "java/classes";
  if (!fs::exists(classes / "com/vorta/sdks/SdkManager.class"))
    GTEST_SKIP() << "no JDK installed: the Java stand-in was not built";
  const char* messages = "com/hotshell/engine/NativeMessages.class";
  ASSERT_FALSE(fs::exists(classes / messages)) << "the shell's class comes from the shell";
  auto file = Scenario(R"({"delayMs": 10, "operations": {"login": {"answer": "cancel"}}})");
  // A copy of the shell's class that does not load is not hidden behind the shell's own.
  fs::create_directories(tmp_ / "broken/com/hotshell/engine");
  WriteFile(tmp_ / "broken" / messages, "not a class file");
  fs::create_directories(tmp_ / "empty");
  struct Case {
    std::string classPath, options;
    int code;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {classes.string(), "", 0, {"event 3\n"}},
      // The class path may hold the shell's class too.
      {classes.string() + ":" + (fs::path(HS_BINARY_DIR) / "java/shell-classes").string(),
       "",
       0,
       {"event 3\n"}},
      // Without the SDK the VM starts and the first call names the missing class.
      {(tmp_ / "empty").string(), " --exit-on-error", 1, {"com.vorta.sdks.SdkManager"}},
      {(tmp_ / "broken").string() + ":" + classes.string(),
       "",
       2,
       {"com.hotshell.engine.NativeMessages", "ClassFormatError"}},
  };
  // The leak checker of a sanitizer build cannot stop the VM's threads at exit.
  const std::string env = "LSAN_OPTIONS=detect_leaks=0";
  for (auto& c : cases) {
    SCOPED_TRACE(c.classPath);
    Result r = Run(
        "--native-classpath " + c.classPath + " --sdk-scenario " + file.string() + c.options, env);
    EXPECT_EQ(r.code, c.code) << r.err;
    for (auto& text : c.said)
      EXPECT_NE((r.out + r.err).find(text), std::string::npos) << r.out << r.err;
  }
}

}  // namespace
