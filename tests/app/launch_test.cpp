#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/app.h"
#include "app/client.h"
#include "assets/loader.h"
#include "hotfix/hotfix_runtime_manager.h"
#include "platform/content/resources.h"
#include "platform/content/text_asset.h"
#include "platform/ui/ui_package.h"
#include "support/runtime_fixture.h"
#include "update/packer.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

// A project folder made per test: resource list, health screen package and, when given, an App.
class LaunchTest : public ::testing::Test {
 protected:
  LaunchTest() {
    dir_ = fs::temp_directory_path() /
           ("hotshell-launch-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Resources/UI");
    Write("Resources/UI/Health.json",
          R"({"name": "Health", "components": {"Health": {"width": 1080, "height": 2160,
              "children": [{"type": "text", "name": "t", "text": "健康游戏忠告"}]}}})");
    // The health screen's font (the system's CJK font, linked), so no font line joins the log.
    fs::create_directories(dir_ / "Resources/Fonts");
    fs::create_symlink("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                       dir_ / "Resources/Fonts/SourceHanSansCN-Medium.ttc");
  }
  ~LaunchTest() override {
    rt_.reset();
    fs::remove_all(dir_);
  }

  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((dir_ / rel).parent_path());
    // Binary mode writes the bytes unchanged. The temporary stream closes at the end of the
    // statement, so the file is complete before anything reads it.
    std::ofstream(dir_ / rel, std::ios::binary) << text;
  }
  // Replaces the whole resource list with the one App entry; a test that needs more entries must
  // write its own list afterwards.
  void WithScript(const std::string& lua) {
    Write("Resources/AssetsConfig.json", R"(["assets/resources/app.bytes"])");
    Write("Resources/App.bytes", lua);
  }

  // Boots the project with the given scene values and runs `frames` frames.
  void Boot(const std::string& sceneJson, int frames = 3) {
    // With captureLog set, Lines can return the messages. With 0 frames the scene is built but
    // nothing is stepped yet. An earlier Runtime should be reset before the call, because the new
    // one is constructed before the assignment would release the old one.
    RuntimeOptions o;
    o.resourcesPath = dir_ / "Resources";
    o.captureLog = true;
    rt_ = std::make_unique<Runtime>(std::move(o));
    BuildFirstScene(nlohmann::json::parse(sceneJson));
    for (int i = 0; i < frames; ++i) Frame();
  }
  // One frame, then a moment for the worker pool's file reads to post their results.
  void Frame() {
    rt_->player().Step();
    rt_->dispatcher().WaitAndRun(Dispatcher::Clock::now() + std::chrono::milliseconds(50));
  }
  std::vector<std::string> Lines(LogLevel level) { return rt_->log().Captured(level); }

  // Packs `app` as a signed App, puts the packed files in the root folder as a finished hot update
  // would and ships the public key; returns the App's bundle file.
  std::string InstallSignedApp(const std::string& app) {
    const fs::path content = dir_ / "content";
    fs::create_directories(content / "assets/resources");
    std::ofstream(content / "assets/resources/app.bytes", std::ios::binary) << app;
    PackOptions o;
    o.contentDir = content;
    o.outDir = dir_ / "out";
    o.version = "1";
    o.signKey = dir_ / "project.key";
    PackResult packed = Pack(o);
    std::string bundle;
    for (auto& e : fs::recursive_directory_iterator(packed.platformDir)) {
      if (!e.is_regular_file()) continue;
      fs::path to = Loader::rootPath() + fs::relative(e.path(), packed.platformDir).string();
      fs::create_directories(to.parent_path());
      fs::copy_file(e.path(), to);
      if (to.filename().string().starts_with("app")) bundle = to.string();
    }
    std::ifstream pub(dir_ / "project.key.pub");
    std::string key((std::istreambuf_iterator<char>(pub)), std::istreambuf_iterator<char>());
    rt_->resources().Add("HotfixPublicKey", TextAsset::FromText("HotfixPublicKey", key));
    return bundle;
  }

  fs::path dir_;
  std::unique_ptr<Runtime> rt_;
};

TEST_F(LaunchTest, EntersTheScriptWithTheSceneFlag) {
  WithScript(R"(
    AppHotfix = {}
    function AppHotfix.Main(isOpenGM)
      print("env " .. App.GetEnv() .. " gm " .. tostring(isOpenGM) .. " " .. type(isOpenGM))
    end)");
  Boot(R"({"App": {"EnvType": 2, "isOpenGM": true}})");
  // Comparing the whole list also proves that Main ran once. The number 2 from the scene arrives
  // as the name Production, and the flag as a Lua boolean, not as text or a number.
  EXPECT_EQ(Lines(LogLevel::Info), (std::vector<std::string>{"env Production gm true boolean"}));
  EXPECT_TRUE(Lines(LogLevel::Error).empty());
  EXPECT_TRUE(HotfixRuntimeManager::loaded());
}

TEST_F(LaunchTest, DefaultsAreFollowSettingAndFalse) {
  WithScript(R"(
    AppHotfix = {}
    function AppHotfix.Main(isOpenGM) print(App.GetEnv(), isOpenGM) end)");
  Boot("{}");
  // Lua's print separates its arguments with a tab, hence the \t.
  EXPECT_EQ(Lines(LogLevel::Info), (std::vector<std::string>{"FollowSetting\tfalse"}));
}

TEST_F(LaunchTest, HealthScreenIsUpBeforeTheScriptAndHiddenByIt) {
  WithScript(R"(
    AppHotfix = {}
    function AppHotfix.Main(gm) App.Instance:HideHealth() end)");
  Boot("{}", 0);
  // Step is called directly instead of Frame, so the dispatcher is not waited on before the checks
  // that follow.
  rt_->player().Step();  // first frame: the health screen is shown synchronously
  App* app = App::Instance();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(UIConfig::defaultFont(), "SourceHanSansCN-Medium");
  EXPECT_FLOAT_EQ(GRoot::inst()->contentScaleFactor(), 1.0f);  // a 1080 x 2160 screen
  // These frames let the script load and run HideHealth; afterwards the root must have no child
  // left, not merely a cleared health pointer.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(app->health(), nullptr);  // disposed by the script
  EXPECT_EQ(GRoot::inst()->numChildren(), 0);
}

// The launch is under way from the first frame until the script is entered, so a run that a frame
// limit ends in between can say so.
TEST_F(LaunchTest, IsUnderWayFromTheFirstFrameUntilTheScriptIsEntered) {
  WithScript(R"(
    AppHotfix = {}
    function AppHotfix.Main(gm) print("main") end)");
  Boot("{}", 0);
  EXPECT_FALSE(App::launching());
  rt_->player().Step();
  for (int frame = 0; frame < 100 && Lines(LogLevel::Info).empty(); ++frame) {
    EXPECT_TRUE(App::launching()) << "frame " << frame;
    Frame();
  }
  EXPECT_EQ(Lines(LogLevel::Info), std::vector<std::string>{"main"});
  EXPECT_FALSE(App::launching());
}

TEST_F(LaunchTest, MissingAppLogsOneErrorAndKeepsTheHealthScreen) {
  struct Case {
    const char* name;
    bool listed;
    const char* app;  // the bytes of Resources/App.bytes; null: no such file
  };
  const Case cases[] = {
      {"not listed", false, nullptr},
      {"listed but absent", true, nullptr},
      {"empty", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("Resources/AssetsConfig.json", c.listed ? R"(["assets/resources/app.bytes"])" : "[]");
    fs::remove(dir_ / "Resources/App.bytes");
    if (c.app) Write("Resources/App.bytes", c.app);
    Boot("{}", 10);
    EXPECT_FALSE(App::launching());
    EXPECT_EQ(Lines(LogLevel::Error), (std::vector<std::string>{"找不到App文件"}));
    EXPECT_FALSE(HotfixRuntimeManager::loaded());
    ASSERT_NE(App::Instance(), nullptr);
    EXPECT_NE(App::Instance()->health(), nullptr);
    EXPECT_EQ(rt_->player().time().frameCount, 10);
    rt_.reset();

    Boot("{}", 0);
    App::Launch(false);
    EXPECT_EQ(Lines(LogLevel::Error), (std::vector<std::string>{"找不到App文件"}));
    EXPECT_FALSE(HotfixRuntimeManager::loaded());
    rt_.reset();
  }
}

// A validly signed downloaded App without a byte is no script either.
TEST_F(LaunchTest, AnEmptyDownloadedAppIsReportedAsMissing) {
  WithScript("AppHotfix = {}; function AppHotfix.Main(gm) print('packaged') end");
  Write("Resources/AssetsVersions/Android/AssetsVersion.txt", "1");
  Boot("{}", 0);
  InstallSignedApp("");  // 0 bytes
  App::Launch(false);
  EXPECT_EQ(Lines(LogLevel::Error), (std::vector<std::string>{"找不到App文件"}));
  EXPECT_TRUE(Lines(LogLevel::Info).empty());
  EXPECT_FALSE(HotfixRuntimeManager::loaded());
}

// A script that does not compile is one error line naming the file it came from, packaged or
// downloaded, with Lua's line number and message.
TEST_F(LaunchTest, AnAppThatDoesNotCompileIsNamedByItsFile) {
  const char* broken = "AppHotfix = {}\nfunction AppHotfix.Main(gm)\n  x = = 1\nend\n";
  const std::vector<std::string> packaged = {
      "the script App (Resources/App.bytes) does not compile: 3: unexpected symbol near '='"};
  WithScript(broken);
  Boot("{}", 10);
  EXPECT_EQ(Lines(LogLevel::Error), packaged);
  rt_.reset();
  Boot("{}", 0);
  App::Launch(false);
  EXPECT_EQ(Lines(LogLevel::Error), packaged);
  rt_.reset();

  // The same script as a signed download.
  Write("Resources/AssetsVersions/Android/AssetsVersion.txt", "1");
  Boot("{}", 0);
  const std::string bundle = InstallSignedApp(broken);
  ASSERT_FALSE(bundle.empty());
  App::Launch(false);
  EXPECT_EQ(Lines(LogLevel::Error),
            (std::vector<std::string>{"the script App (" + bundle +
                                      ") does not compile: 3: unexpected symbol near '='"}));
}

// An entry point the launch cannot call gets one warning saying what was looked for and what the
// script has instead; the call is still not made.
TEST_F(LaunchTest, EntryPointThatCannotBeCalledIsNamedInOneWarning) {
  struct Case {
    const char* lua;
    const char* warning;  // expected in the one warning, or "" for none
  };
  // The first case differs from the expected table name only by a capital F. One parameter or a
  // variable argument list is callable; none or two is not.
  const Case cases[] = {
      {"AppHotFix = {}; function AppHotFix.Main(gm) print('ran') end",
       "no table AppHotfix (tables with a Main: AppHotFix)"},
      {"AppHotfix = {}; function AppHotfix.main(gm) print('ran') end; function AppHotfix.Start() "
       "end",
       "AppHotfix has no function Main (its functions: Start, main)"},
      {"AppHotfix = {}; function AppHotfix.Main() print('ran') end", "takes 0 parameters"},
      {"AppHotfix = {}; function AppHotfix.Main(a, b) print('ran') end", "takes 2 parameters"},
      {"AppHotfix = {Main = 3}", "AppHotfix has no function Main (its functions: none)"},
      {"AppHotfix = {}; function AppHotfix.Main(gm) print('ran') end", ""},
      {"AppHotfix = {}; function AppHotfix.Main(...) print('ran') end", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lua);
    WithScript(c.lua);
    Boot("{}");
    std::vector<std::string> warnings;  // the fixture's project has no font nor assets version
    for (const auto& w : Lines(LogLevel::Warning))
      if (w.find("AppHotfix") != std::string::npos) warnings.push_back(w);
    if (*c.warning) {
      // ASSERT leaves the test on a wrong count, so warnings[0] below always exists.
      ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(warnings[0].rfind("AppHotfix.Main(isOpenGM) was not called: ", 0), 0u);
      EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
      EXPECT_TRUE(Lines(LogLevel::Info).empty());
    } else {
      // The message after << is evaluated only when the check fails, and then the list has an
      // element to index.
      EXPECT_TRUE(warnings.empty()) << warnings[0];
      EXPECT_EQ(Lines(LogLevel::Info), (std::vector<std::string>{"ran"}));
    }
    EXPECT_TRUE(Lines(LogLevel::Error).empty());
    rt_.reset();
  }
}

TEST_F(LaunchTest, ScriptErrorReachesTheLogAsUnhandled) {
  WithScript(R"(
    AppHotfix = {}
    function AppHotfix.Main(gm) error("script broke") end)");
  Boot("{}");
  auto errors = Lines(LogLevel::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Unhandled error"), std::string::npos);
  EXPECT_NE(errors[0].find("script broke"), std::string::npos);
}

TEST_F(LaunchTest, ScriptQuitsWithItsCodeAndReadsArguments) {
  WithScript(R"(
    AppHotfix = {}
    function AppHotfix.Main(gm)
      print(Application.GetArgument("mode"), Application.GetArgument("absent"))
      Application.Quit(3)
    end)");
  // Set up by hand because Boot passes neither arguments nor a clock mode.
  RuntimeOptions o;
  o.resourcesPath = dir_ / "Resources";
  o.captureLog = true;
  o.arguments = {{"mode", "fast"}};
  o.clock = ClockMode::Real;  // idle time between frames serves the worker pool's reads
  o.targetFrameRate = 200;
  rt_ = std::make_unique<Runtime>(std::move(o));
  BuildFirstScene(nlohmann::json::object());
  // Run returns the code the script gave to Quit. An argument that was not passed reads as nil in
  // the script.
  EXPECT_EQ(rt_->player().Run(100), 3);
  EXPECT_EQ(Lines(LogLevel::Info), (std::vector<std::string>{"fast\tnil"}));
}

TEST_F(LaunchTest, SynchronousLaunchDoesTheSame) {
  WithScript(R"(
    AppHotfix = {}
    function AppHotfix.Main(gm) print("sync", gm) end)");
  Boot("{}", 0);
  // No frame runs here, so the script's output must already be in the log when Launch returns. The
  // flag passed to Launch is what Main receives.
  App::Launch(true);
  EXPECT_EQ(Lines(LogLevel::Info), (std::vector<std::string>{"sync\ttrue"}));
}

// A load still reading its file when the script disposes its domain completes without what died
// with the domain (the class the script named as the asset type). Shown by the sanitizer build.
TEST_F(LaunchTest, AnAssetLoadOutlivesTheScriptThatStartedIt) {
  // Three ways to start a load, by name, by url and by source path, each naming TextAsset as the
  // type.
  const char* loads[] = {
      R"(Loader.LoadAssetAsync(TextAsset, "Greeting", nil))",
      R"(Loader.LoadAssetByUrlAsync(TextAsset, "greeting", nil))",
      R"(Loader.LoadBySourcePathAsync(TextAsset, "assets/resources/greeting.txt", nil))",
  };
  for (const char* load : loads) {
    SCOPED_TRACE(load);
    Write("Resources/Greeting.txt", "hello");
    WithScript(std::string(R"(
      AppHotfix = {}
      function AppHotfix.Main(gm)
        Pending = )") +
               load + R"(
        print("loading", Pending.IsCompleted)
        HotfixRuntimeManager.Dispose()
      end)");
    // Must follow WithScript, which has just written a list without the greeting.
    Write("Resources/AssetsConfig.json",
          R"(["assets/resources/app.bytes", "assets/resources/greeting.txt"])");
    // The extra frames give the pending load time to complete after the domain is gone. The
    // printed false shows that it was still running when the script called Dispose.
    Boot("{}", 6);
    EXPECT_EQ(Lines(LogLevel::Info), (std::vector<std::string>{"loading\tfalse"}));
    EXPECT_FALSE(HotfixRuntimeManager::loaded());
    EXPECT_EQ(Lines(LogLevel::Error), std::vector<std::string>{});
    rt_.reset();
  }
}

TEST_F(LaunchTest, SceneValuesAreChecked) {
  struct Case {
    const char* file;  // scene.json; null: none
    bool ok;
  };
  // EnvType may be a name or a number, but 9 is refused, as are broken JSON, a top level that is
  // no object and a flag that is not a boolean.
  const Case cases[] = {
      {nullptr, true},
      {R"({"App": {"EnvType": "Localhost"}})", true},
      {R"({"App": {"EnvType": 1, "isOpenGM": false}})", true},
      {"{not json", false},
      {R"([1, 2])", false},
      {R"({"App": {"EnvType": 9}})", false},
      {R"({"App": {"isOpenGM": "yes"}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(none)");
    // Without this the file of an earlier case would still be there; the null case needs a folder
    // without one.
    fs::remove(dir_ / "scene.json");
    if (c.file) Write("scene.json", c.file);
    if (c.ok)
      EXPECT_NO_THROW(ReadSceneValues(dir_));
    else
      EXPECT_THROW(ReadSceneValues(dir_), UsageError);
  }
  // A folder without scene.json is accepted, a folder that does not exist is not.
  EXPECT_THROW(ReadSceneValues(dir_ / "missing"), UsageError);
}

}  // namespace
}  // namespace hs
