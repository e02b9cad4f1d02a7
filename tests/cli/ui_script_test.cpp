// The frames-per-second overlay, the UI package resource adapter and a UI built and clicked from
// Lua, driven by a hotfix script through the executable.
#include <gtest/gtest.h>

#include <filesystem>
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

// A 2 x 2 opaque red PNG.
const std::string kRedPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
    "\x02\x08\x06\x00\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
    "\xc0\xf0\x1f\x84\x19\x60\x0c\x00\x47\xca\x07\xf9\x67\x59\x6e\xb7\x00\x00\x00\x00\x49\x45\x4e"
    "\x44\xae\x42\x60\x82",
    74);

// A shop screen from a package of the resources folder: an image, texts in Latin and Chinese and
// a button whose label sits on top of it. A click on the label bubbles to the button's
// OnClickAdapter, which rewrites the label; the script reads the tree back and takes it apart.
TEST_F(UiScript, AScriptBuildsAUiFromAPackageAndClicksItsButton) {
  const std::string lua = R"(AppHotfix = {}
function AppHotfix.Main(isOpenGM)
  UIConfig.defaultFont = "SourceHanSansCN-Medium"
  local pkg = UIPackage.AddPackage("UI/Shop")
  print(pkg.name, UIPackage.GetByName("Shop") == pkg, UIPackage.GetByName("None"))
  local view = UIPackage.CreateObject("Shop", "Main").asCom
  local before = GRoot.inst.numChildren
  GRoot.inst:AddChild(view)
  view:MakeFullScreen()
  print(view.parent == GRoot.inst, view.numChildren, view.width == GRoot.inst.width)
  local coin = view:GetChild("coin")
  print("coin", coin.texture.width, coin.texture.height, coin.asCom, coin.asTextField)
  local title = view:GetChild("title").asTextField
  print(title.text, title.fontSize, title.align, title.color == Color.white)
  local button = view:GetChild("buy")
  local label = button.asCom:GetChildAt(1).asTextField
  local clicks = 0
  button.gameObject:AddComponent(OnClickAdapter):AddClick(function(e)
    clicks = clicks + 1
    label.text = "Bought 已购买 " .. clicks
    print("click", e.position == Vector2.new(e.position.x, e.position.y),
      e.pointerCurrentRaycast.gameObject.name, e.pointerCurrentRaycast.module, e.clickCount)
  end)
  -- The centre of the label, in screen pixels from the bottom left.
  local s = GRoot.inst.contentScaleFactor
  local x = (button.x + label.x + label.width / 2) * s
  local y = (GRoot.inst.height - (button.y + label.y + label.height / 2)) * s
  EventSystem.PointerDown(x, y)
  EventSystem.PointerUp(x, y)
  print(label.text)
  -- Hidden, the button takes no click; moved, it takes one where it went.
  button.visible = false
  EventSystem.PointerDown(x, y)
  EventSystem.PointerUp(x, y)
  button.visible = true
  button:SetXY(button.x, button.y + 300)
  EventSystem.PointerDown(x, y - 300 * s)
  EventSystem.PointerUp(x, y - 300 * s)
  print(label.text, clicks)

  title.color = Color.new(1, 0, 0, 0.5)
  print(title.color == Color.new(1, 0, 0, 128 / 255), pcall(function() title.align = "middle" end))
  local extra = GTextField.new()
  extra.text = "hello"
  view:AddChildAt(extra, 0)
  print(view:GetChildAt(0) == extra, view:RemoveChild(extra, true), extra.isDisposed,
    view:RemoveChild(coin))
  view:Dispose()
  print(view.isDisposed, GRoot.inst.numChildren == before, UIPackage.RemovePackage("Shop"))
  Application.Quit(0)
end
)";
  const auto project = Project("p", lua);
  hs::testing::WriteFile(project / "Resources/UI/coin.png", kRedPng);
  hs::testing::WriteFile(project / "Resources/UI/Shop.json", R"({"name": "Shop",
    "resources": {"coin": {"file": "coin", "extension": ".png"}},
    "components": {
      "Button": {"width": 400, "height": 120, "children": [
        {"type": "graph", "name": "face", "width": 400, "height": 120, "color": "#2060c0"},
        {"type": "text", "name": "label", "text": "Buy 购买", "fontSize": 40, "align": "center",
         "x": 20, "y": 30, "width": 360, "height": 60}]},
      "Main": {"width": 1080, "height": 2160, "children": [
        {"type": "image", "name": "coin", "src": "coin", "x": 100, "y": 100, "width": 64,
         "height": 64},
        {"type": "text", "name": "title", "text": "Shop 商店", "fontSize": 56, "color": "#ffffff",
         "align": "center", "x": 0, "y": 300, "width": 1080, "height": 80},
        {"type": "component", "name": "buy", "src": "Button", "x": 340, "y": 1000}]}}})");
  auto r = Hotshell("run " + project.string() + " --data " + (tmp_ / "data").string() +
                    " --frame-time 1/60 --frames 100");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Shop\ttrue\tnil\n"
            "true\t3\ttrue\n"
            "coin\t2\t2\tnil\tnil\n"
            "Shop 商店\t56\tcenter\ttrue\n"
            "click\ttrue\tlabel\tUiRaycaster\t1\n"
            "Bought 已购买 1\n"
            // The press on the hidden button went to nothing, so this one continues the series.
            "click\ttrue\tlabel\tUiRaycaster\t2\n"
            "Bought 已购买 2\t2\n"
            "true\tfalse\tApp:42: GTextField.align must be \"left\", \"center\" or \"right\", not "
            "\"middle\"\n"
            "true\ttrue\ttrue\ttrue\n"
            "true\ttrue\ttrue\n")
      << r.err;
}

}  // namespace
