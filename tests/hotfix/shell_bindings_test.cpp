// The launch-time script API, as a hotfix script uses it.
#include <gtest/gtest.h>

#include "hotfix/hotfix_runtime_manager.h"
#include "platform/content/resources.h"
#include "platform/content/text_asset.h"
#include "platform/script/script_domain.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

using testing::RuntimeTest;

// Script text goes in through RunMain and printed lines come back through Info, so a test compares
// one list of strings after the run.
class ShellBindingsTest : public RuntimeTest {
 protected:
  // Loads `body` as AppHotfix.Main and runs it.
  void RunMain(const std::string& body) {
    // The newline before `end` keeps a body whose last line is a `--` comment from swallowing the
    // `end`.
    std::string chunk = "AppHotfix = {}\nfunction AppHotfix.Main()\n" + body + "\nend\n";
    HotfixRuntimeManager::Load(std::vector<uint8_t>(chunk.begin(), chunk.end()));
    HotfixRuntimeManager::InvokeStatic("AppHotfix", "Main");
  }
  std::vector<std::string> Info() { return log().Captured(LogLevel::Info); }
};

TEST_F(ShellBindingsTest, SceneObjectBasics) {
  RunMain(R"(
    local go = GameObject.new("hero")
    print(go.name, GameObject.Find("hero") == go, go:GetInstanceID() > 0)
    local t = go:GetComponent(Transform)
    print(t ~= nil, t.gameObject == go, go.transform == t)
    go:SetActive(false)
    print(go.activeSelf, GameObject.Find("hero"))
    go:SetActive(true)
    local child = GameObject.new("child")
    child.transform:SetParent(go.transform)
    print(go.transform.childCount, go.transform:Find("child").gameObject == child)
    Destroy(go)
    print(IsNull(go), IsNull(child), GameObject.Find("child"))
    local ok, err = pcall(function() return go.name end)
    print(ok, err:find("destroyed") ~= nil)
  )");
  // There is one entry per print, with its values joined by tabs. The third shows Find giving nil
  // while the object is inactive, and the fifth shows that destroying the parent takes the child
  // with it. In the last, reading a field of the destroyed object raises a script error, which
  // pcall turns into false and a message.
  EXPECT_EQ(Info(), (std::vector<std::string>{"hero\ttrue\ttrue", "true\ttrue\ttrue", "false\tnil",
                                              "1\ttrue", "true\ttrue\tnil", "false\ttrue"}));
}

TEST_F(ShellBindingsTest, TimeApplicationAndTasks) {
  // Runs one frame before the script, which is why the first print shows frameCount 1 and
  // deltaTime 0.25.
  player().Step(0.25f);
  RunMain(R"(
    print(Time.frameCount, Time.deltaTime, Time.timeScale)
    Time.timeScale = 2
    local ok, err = pcall(function() Time.timeScale = -1 end)
    print(ok, err:find("negative") ~= nil)
    Pending = Task.Delay(100)
    print(Pending.IsCompleted)
    Application.Quit(4)
  )");
  // Still 2: the assignment of -1 raised an error and left the value as it was.
  EXPECT_EQ(player().time().timeScale, 2.0f);
  EXPECT_TRUE(player().quitRequested());
  EXPECT_EQ(player().exitCode(), 4);
  // 0.2 s is 200 ms, past the 100 ms delay, so the task completes in this step.
  player().Step(0.2f);
  // `Pending` was assigned without `local`, so it is a global that this separate chunk can still
  // read.
  HotfixRuntimeManager::appdomain()->LoadAssembly("print(Pending.IsCompleted, Pending.Result)",
                                                  "check");
  EXPECT_EQ(Info(),
            (std::vector<std::string>{"1\t0.25\t1.0", "false\ttrue", "false", "true\tnil"}));
}

TEST_F(ShellBindingsTest, LoaderFromTheScript) {
  // The configured path and the resource key differ: `assets/resources/cfg/app.txt` is stored
  // under `cfg/app`, without prefix or extension. The script asks for `App` and `APP`, so the
  // match ignores case.
  rt->resources().Add("AssetsConfig",
                      TextAsset::FromText("AssetsConfig", R"(["assets/resources/cfg/app.txt"])"));
  rt->resources().Add("cfg/app", TextAsset::FromText("app", "hello"));
  RunMain(R"(
    Loader.Init()
    local a = Loader.LoadAsset(TextAsset, "App", nil)
    print(a.text, a.bytes, a.name, Loader.HasResource("APP"), Loader.HasResourceByUrl("cfg/app"))
    print(Loader.LoadAsset(TextAsset, "missing", nil), Loader.LoadAssetByUrl(TextAsset, "cfg/app", nil) == a)
    print(Loader.GetUpdateAssetsVersion("x/Update.json", "7"), Loader.WatchCatalogs, LoadAssetType.Release)
    print(Loader.rootPath:sub(-16))
    local ok, err = pcall(Loader.LoadAsset, "App")
    print(ok)
    -- A class that is no engine object type is refused, by every form.
    for _, load in ipairs({ Loader.LoadAsset, Loader.LoadAssetAsync }) do
      ok, err = pcall(load, Loader, "App", nil)
      print(ok, err:find("'Loader' is not an engine object type", 1, true) ~= nil)
    end
  )");
  // A missing name gives nil, and loading by URL gives the same object as loading by name. The
  // version goes between name and extension while the folder is dropped: `x/Update.json` with 7
  // becomes `Update-7.json`. The suffix `HotfixResources/` is 16 characters long, hence sub(-16).
  EXPECT_EQ(Info(),
            (std::vector<std::string>{"hello\thello\tapp\ttrue\ttrue", "nil\ttrue",
                                      "Update-7.json\tAssets/Resources\t2", "HotfixResources/",
                                      "false", "false\ttrue", "false\ttrue"}));
}

}  // namespace
}  // namespace hs
