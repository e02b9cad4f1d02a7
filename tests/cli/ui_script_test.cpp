// The frames-per-second overlay and the UI package resource adapter, driven by a hotfix script
// through the executable.
#include <gtest/gtest.h>

#include <string>

#include "support/cli_test.h"

namespace {

class UiScript : public hs::testing::CliTest {
 protected:
  hs::testing::CliResult Run(const std::string& lua, const std::string& options) {
    return Hotshell("run " + Project("p", lua).string() + " --data " + (tmp_ / "data").string() +
                    " " + options);
  }
};

// At a steady 60 frames per second the label settles on "   60 FPS"; the first GUI pass (in the
// frame after the one that added the component) shows the first step of the smoothing.
TEST_F(UiScript, FpsDisplayAtASteadySixtyFramesPerSecond) {
  const std::string lua = R"(AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  local fps = GameObject.new("Fps"):AddComponent(FPSDisplay)
  App.Instance:StartCoroutine(Coroutine(function()
    coroutine.yield(nil)
    coroutine.yield(nil)
    print("[" .. fps.text .. "]")
    for k = 1, 300 do coroutine.yield(nil) end
    print("[" .. fps.text .. "]")
    Application.Quit(0)
  end))
end
)";
  auto r = Run(lua, "--frame-time 1/60 --frames 100000");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "[   600 FPS]\n[   60 FPS]\n") << r.err;
}

TEST_F(UiScript, FrameTimeFractionsAreChecked) {
  for (const char* bad : {"1/0", "1/", "/60", "-1/60", "1/1e-9", "a/b"}) {
    SCOPED_TRACE(bad);
    auto r = Run("AppHotfix = {}", std::string("--frame-time ") + bad);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("--frame-time must be"), std::string::npos) << r.err;
  }
}

// Every request of both packages reaches the latest function, with the name, extension and type
// the UI system asked for; the package gets Unload back whatever the function does.
TEST_F(UiScript, LoadResourceAdapterServesEveryPackageFromTheLatestFunction) {
  const std::string lua = R"(AppHotfix = {}
local function desc(name)
  return '{"name":"' .. name .. '","resources":{"bg":{"file":"bg","extension":".png"}},' ..
    '"components":{"Main":{"children":[{"type":"image","name":"art","src":"bg"}]}}}'
end
function AppHotfix.Main(isOpenGM)
  local pa = LoadResourceAdapter.AddPackage(desc("A"), "ui://a/", function(r)
    print("first " .. r.url)
  end)
  local pb = LoadResourceAdapter.AddPackage(desc("B"), "ui://b/", function(r)
    print(("second %s %s %s %d"):format(r.url, r.extension, tostring(r.type == Texture2D),
      r.destroyMethod))
    r.destroyMethod = DestroyMethod.Destroy
    return nil
  end)
  print(pa.name .. " " .. pb.name)
  UIPackage.CreateObject("A", "Main")
  UIPackage.CreateObject("B", "Main")
  print(tostring(UIPackage.RemovePackage("A")) .. " " .. tostring(UIPackage.RemovePackage("A")))
  Application.Quit(0)
end
)";
  auto r = Run(lua, "--frame-time 1/60 --frames 100");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "A B\n"
            "second ui://a/bg .png true 1\n"
            "second ui://b/bg .png true 1\n"
            "true false\n")
      << r.err;
}

}  // namespace
