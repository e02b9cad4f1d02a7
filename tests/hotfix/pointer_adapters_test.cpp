// OnClickAdapter and OnDragAdapter from Lua: one callback per kind, setters that replace and
// return the component, and the event records the callbacks receive.
#include <gtest/gtest.h>

#include <string>

#include "hotfix/bridge_fixture.h"
#include "hotfix/pointer_adapters.h"
#include "platform/input/event_system.h"
#include "platform/input/ui_scene_objects.h"
#include "platform/ui/ui_package.h"

namespace hs {
namespace {

// A 200 x 100 button at (100, 100) of the root (screen 1080 x 2160, scale 1), inside a panel;
// Lua finds their scene objects by name. Its centre is (200, 2160 - 150) in screen pixels.
class PointerAdaptersTest : public testing::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    auto& ui = rt->ui();
    auto* panel = ui.Create<GComponent>();
    panel->set_name("panel");
    panel->SetSize(1080, 1000);
    ui.root().AddChild(panel);
    button = ui.Create<GGraph>();
    button->set_name("button");
    button->SetXY(100, 100);
    button->SetSize(200, 100);
    panel->AddChild(button);
    UiSceneObject(*panel);
    UiSceneObject(*button);
    Run(R"(
      X, Y = 200, 2010
      events = {}
      function rec(name) return function(e) events[#events + 1] = name end end
      function Events() local s = table.concat(events, " ") events = {} return s end
      function Click(x) EventSystem.PointerDown(x or X, Y) EventSystem.PointerUp(x or X, Y) end
    )");
  }
  std::string Events() { return Eval<std::string>("Events()"); }
  GGraph* button = nullptr;
};

TEST_F(PointerAdaptersTest, SettersReplaceClearAndChain) {
  Run(R"(
    local a = GameObject.Find("button"):AddComponent(OnClickAdapter)
    assert(a:AddClick(rec("first")) == a)
    a:AddClick(rec("second")):AddDown(rec("down")):AddUp(rec("up"))
    Click()
  )");
  EXPECT_EQ(Events(), "down up second");
  Run(R"(
    local a = GameObject.Find("button"):GetComponent(OnClickAdapter)
    assert(a:AddClick(nil) == a)
    Click()
  )");
  EXPECT_EQ(Events(), "down up");  // silenced, and the component still takes the press
  Run(R"(GameObject.Find("panel"):AddComponent(OnClickAdapter):AddClick(rec("panel")) Click())");
  EXPECT_EQ(Events(), "down up");  // the button's adapter keeps the click from its parent
  Run(R"(Destroy(GameObject.Find("button"):GetComponent(OnClickAdapter)) Click())");
  EXPECT_EQ(Events(), "panel");  // without it the click bubbles up the UI parents
}

TEST_F(PointerAdaptersTest, EnterExitAndMove) {
  Run(R"(
    GameObject.Find("button"):AddComponent(OnClickAdapter)
      :AddEnter(rec("enter")):AddExit(rec("exit")):AddMove(rec("move"))
    EventSystem.PointerMove(900, 100)     -- over nothing
    EventSystem.PointerMove(X, Y)         -- onto the button
    EventSystem.PointerMove(X + 5, Y)
    EventSystem.PointerMove(900, 100)
  )");
  EXPECT_EQ(Events(), "enter move move exit");
  // The forwarding operation runs onMove with the record it is given.
  Run(R"(
    local a = GameObject.Find("button"):GetComponent(OnClickAdapter)
    a:AddMove(function(e) events[#events + 1] = "forwarded " .. e.pointerId end)
    local e = PointerEventData.new()
    e.pointerId = 7
    a:OnPointerMove(e)
  )");
  EXPECT_EQ(Events(), "forwarded 7");
}

TEST_F(PointerAdaptersTest, ClickVersusDragAndADragAdapterWithoutOnDrag) {
  Run(R"(
    GameObject.Find("button"):AddComponent(OnClickAdapter):AddClick(rec("click"))
    GameObject.Find("panel"):AddComponent(OnDragAdapter)
      :AddBeginDrag(rec("begin")):AddEndDrag(rec("end"))
    EventSystem.PointerDown(X, Y)
    EventSystem.PointerMove(X + 4, Y)
    EventSystem.PointerUp(X + 4, Y)
  )");
  EXPECT_EQ(Events(), "click");
  Run(R"(
    EventSystem.PointerDown(X, Y)
    EventSystem.PointerMove(X + 30, Y)
    EventSystem.PointerMove(X + 60, Y)
    EventSystem.PointerUp(X + 60, Y)
  )");
  EXPECT_EQ(Events(), "begin end");  // no onDrag stored: the drag movements do nothing
  Run(R"(
    EventSystem.pixelDragThreshold = 100
    EventSystem.PointerDown(X, Y)
    EventSystem.PointerMove(X + 60, Y)
    EventSystem.PointerUp(X + 60, Y)
  )");
  EXPECT_EQ(Events(), "click");
  EXPECT_NE(ErrorOf("EventSystem.pixelDragThreshold = -1").find("must not be negative"),
            std::string::npos);
}

TEST_F(PointerAdaptersTest, CallbacksReceiveTheEventRecord) {
  Run(R"(
    local go = GameObject.Find("button")
    go:AddComponent(OnClickAdapter):AddClick(function(e)
      seen = e
      print(e.position.x, e.position.y, e.pressPosition.x, e.clickCount, e.button == InputButton.Left,
            e.pointerId, e.pointerPress == go, e.pointerEnter == go,
            e.pointerCurrentRaycast.gameObject == go, e.pointerCurrentRaycast.module,
            e.pointerCurrentRaycast.depth, #e.hovered, e.hovered[1] == go,
            e.hovered[2] == GameObject.Find("panel"))
    end)
    Click()
    Click()
    print(seen == EventSystem.GetPointerData(-1), EventSystem.IsPointerOverGameObject(),
          EventSystem.GetPointerData(3))
    local hits = EventSystem.RaycastAll(X, Y)
    print(#hits, hits[1].gameObject == go, hits[2].gameObject.name, hits[1].worldPosition.y)
  )");
  const auto info = Info();
  ASSERT_EQ(info.size(), 4u);
  EXPECT_EQ(info[0],
            "200.0\t2010.0\t200.0\t1\ttrue\t-1\ttrue\ttrue\ttrue\tUiRaycaster\t2\t2\ttrue\ttrue");
  EXPECT_EQ(info[1].substr(0, 21), "200.0\t2010.0\t200.0\t2\t");  // the second click counts 2
  EXPECT_EQ(info[2], "true\ttrue\tnil");
  EXPECT_EQ(info[3], "2\ttrue\tpanel\t150.0");
}

TEST_F(PointerAdaptersTest, ACallbackErrorIsLoggedAndACallbackMayReplaceItself) {
  Run(R"(
    local a = GameObject.Find("button"):AddComponent(OnClickAdapter)
    a:AddDown(function() error("broken") end)
    a:AddClick(function(e)
      events[#events + 1] = "once"
      a:AddClick(rec("replaced"))
    end)
    Click()
    Click()
  )");
  EXPECT_EQ(Events(), "once replaced");
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("Unhandled error in OnPointerDown of 'button': ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("broken"), std::string::npos);
}

TEST_F(PointerAdaptersTest, AddComponentMakesTheAdaptersAndInjectionChecksPointers) {
  EXPECT_EQ(Eval<bool>("GameObject.new('x'):AddComponent(OnDragAdapter) ~= nil"), true);
  EXPECT_NE(ErrorOf("EventSystem.PointerDown(1, 1, 12)").find("pointer 12 is not"),
            std::string::npos);
}

}  // namespace
}  // namespace hs
