// Pointer sequences through the UI raycaster and the event system: what each handler receives,
// in which order, and where events bubble to.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/frame_loop.h"
#include "platform/input/event_system.h"
#include "platform/input/ui_scene_objects.h"
#include "platform/ui/ui_package.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

using K = PointerEventKind;

const char* Short(K k) {
  switch (k) {
    case K::Enter:
      return "enter";
    case K::Exit:
      return "exit";
    case K::Down:
      return "down";
    case K::Up:
      return "up";
    case K::Click:
      return "click";
    case K::Move:
      return "move";
    case K::BeginDrag:
      return "begin";
    case K::Drag:
      return "drag";
    case K::EndDrag:
      return "end";
  }
  return "?";
}

// Writes "kind tag" for each event of the kinds it takes.
class Probe final : public Component, public IPointerHandler {
 public:
  // Must be set before the first event arrives, because OnPointerEvent dereferences it unchecked.
  // ProbeOn does this; a test that adds a Probe by hand has to do it itself.
  std::vector<std::string>* log = nullptr;
  std::set<K> kinds;
  std::string tag;
  bool throws = false;
  // A copy, not the shared pointer: the tests look at it after Process has returned, and it must
  // still show the record as it stood when the handler ran.
  PointerEventData last;
  int64_t frame = 0;

  // A kind not in the set is refused, and the event may then bubble on to a handler further up.
  // This is how a test decides which object takes the press and which takes the drag.
  bool HandlesPointerEvent(K k) const override { return kinds.contains(k); }
  void OnPointerEvent(K k, const std::shared_ptr<PointerEventData>& data) override {
    log->push_back(std::string(Short(k)) + " " + tag);
    last = *data;
    frame = Runtime::Current().player().time().frameCount;
    // Thrown after the event is logged, so a throwing probe still leaves its entry.
    if (throws) throw std::runtime_error("boom");
  }
};

const std::set<K> kPress = {K::Down, K::Up, K::Click};
const std::set<K> kDrag = {K::BeginDrag, K::Drag, K::EndDrag};
const std::set<K> kHover = {K::Enter, K::Exit};

struct Act {
  PointerActionKind kind;
  float x, y;  // UI units of the root (top-left, y down)
  // The mouse's left button unless given; tests that need a touch pass pointer 0.
  int pointer = kMousePointerLeft;
};
constexpr auto D = PointerActionKind::Down;
constexpr auto M = PointerActionKind::Move;
constexpr auto U = PointerActionKind::Up;

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& e : v) s += (s.empty() ? "" : ", ") + e;
  return s;
}

// The helpers build UI objects in root units, hang probes on them and feed actions straight into
// the event system. Handlers have run by the time Do returns, so a test can read events right
// after it without running a frame.
class InputTest : public testing::RuntimeTest {
 protected:
  GRoot& root() { return rt->ui().root(); }
  // The position is relative to the parent, or to the root if none is given. A later sibling lies
  // on top of an earlier one.
  GGraph* Graph(const std::string& name, float x, float y, float w, float h,
                GComponent* parent = nullptr) {
    auto* g = rt->ui().Create<GGraph>();
    g->set_name(name);
    g->SetXY(x, y);
    g->SetSize(w, h);
    (parent ? parent : &root())->AddChild(g);
    return g;
  }
  GComponent* Com(const std::string& name, float x, float y, float w, float h) {
    auto* c = rt->ui().Create<GComponent>();
    c->set_name(name);
    c->SetXY(x, y);
    c->SetSize(w, h);
    root().AddChild(c);
    return c;
  }
  // Can be called several times on one object: the probes then share its scene object and each
  // gets the event. The fixture's events vector is the common log.
  Probe* ProbeOn(GObject* ui, std::set<K> kinds, std::string tag) {
    auto* p = UiSceneObject(*ui)->AddComponent<Probe>();
    p->log = &events;
    p->kinds = std::move(kinds);
    p->tag = std::move(tag);
    return p;
  }
  // The screen point (pixels from the bottom-left) of a root point.
  Vector2 Screen(float x, float y) {
    // At a scale of 1 on a 2160 pixel high screen, root point (150, 150) becomes (150, 2010); at a
    // scale of 2 it becomes (300, 1860).
    const float s = root().contentScaleFactor();
    return {x * s, static_cast<float>(root().screenHeight()) - y * s};
  }
  void Do(const std::vector<Act>& acts) {
    for (const auto& a : acts)
      EventSystem::current().Process({0, a.kind, Screen(a.x, a.y), a.pointer});
  }
  std::vector<std::string> events;
};

// A panel P with buttons A and B; P takes drags in some cases, A in others.
TEST_F(InputTest, PressReleaseAndDragSequences) {
  struct Case {
    const char* name;
    bool panelDrags, buttonDrags;
    std::vector<Act> acts;
    const char* expected;
  };
  // A spans x 100 to 300 and B x 500 to 700, both y 100 to 200, so (200, 150) is on A and (600,
  // 150) on B. The default drag threshold is 10 pixels: a move to x = 209 is still a click, one to
  // 210 begins a drag. When the panel takes that drag, A gets its up at once and no click; when A
  // itself drags, it still gets the click on release.
  const std::vector<Case> cases = {
      {"click", false, false, {{D, 200, 150}, {U, 200, 150}}, "down A, up A, click A"},
      {"released over another object",
       false,
       false,
       {{D, 200, 150}, {M, 600, 150}, {U, 600, 150}},
       "down A, up A"},
      {"pressed elsewhere, released over A",
       false,
       false,
       {{D, 600, 150}, {M, 200, 150}, {U, 200, 150}},
       "down B, up B"},
      {"a move below the threshold still clicks",
       true,
       false,
       {{D, 200, 150}, {M, 209, 150}, {U, 209, 150}},
       "down A, up A, click A"},
      {"a drag of the panel takes over the press",
       true,
       false,
       {{D, 200, 150}, {M, 210, 150}, {M, 240, 150}, {U, 240, 150}},
       "down A, begin P, up A, drag P, drag P, end P"},
      {"a drag of the pressed object ends in its click",
       false,
       true,
       {{D, 200, 150}, {M, 230, 150}, {U, 230, 150}},
       "down A, begin A, drag A, up A, click A, end A"},
      {"without a drag handler a long move clicks",
       false,
       false,
       {{D, 110, 150}, {M, 290, 150}, {U, 290, 150}},
       "down A, up A, click A"},
      {"a second press without a release ends the first",
       false,
       false,
       {{D, 200, 150}, {D, 600, 150}, {U, 600, 150}},
       "down A, up A, down B, up B, click B"},
      {"a release without a press does nothing", false, false, {{U, 200, 150}}, ""},
      {"right button clicks too",
       false,
       false,
       {{D, 200, 150, kMousePointerRight}, {U, 200, 150, kMousePointerRight}},
       "down A, up A, click A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset first, because assigning the new runtime directly would construct it while the old one
    // is still alive.
    rt = nullptr;  // a fresh runtime: no pointer state carries over
    rt = std::make_unique<Runtime>([] {
      RuntimeOptions o;
      o.clock = ClockMode::Manual;
      o.captureLog = true;
      return o;
    }());
    // The log belongs to the fixture, not the runtime, so it would otherwise carry the previous
    // case's entries over.
    events.clear();
    GComponent* panel = Com("P", 0, 0, 1080, 1000);
    GGraph* a = Graph("A", 100, 100, 200, 100, panel);
    GGraph* b = Graph("B", 500, 100, 200, 100, panel);
    ProbeOn(a,
            c.buttonDrags ? std::set<K>{K::Down, K::Up, K::Click, K::BeginDrag, K::Drag, K::EndDrag}
                          : kPress,
            "A");
    ProbeOn(b, kPress, "B");
    // The panel takes drag kinds but no press kinds, so a press on A stays A's while the drag
    // bubbles up to P.
    if (c.panelDrags) ProbeOn(panel, kDrag, "P");
    Do(c.acts);
    EXPECT_EQ(Join(events), c.expected);
    EXPECT_TRUE(Errors().empty());
  }
}

TEST_F(InputTest, DragThresholdIsInclusiveAndSettable) {
  GGraph* a = Graph("A", 0, 0, 500, 500);
  ProbeOn(a, kDrag, "A");
  // The move is (6, 8), and 36 + 64 = 100, whose root is 10.
  Do({{D, 100, 100}, {M, 106, 108}});  // exactly 10 px
  EXPECT_EQ(Join(events), "begin A, drag A");
  // Ends the drag before the log is cleared, so its "end A" does not show up in the next
  // expectation.
  Do({{U, 106, 108}});
  events.clear();
  EventSystem::current().set_pixelDragThreshold(50);
  // The move is (30, 40), and 900 + 1600 = 2500, whose root is 50.
  Do({{D, 100, 100}, {M, 130, 140}, {U, 130, 140}});  // 50 px: just enough
  EXPECT_EQ(Join(events), "begin A, drag A, end A");
  EXPECT_THROW(EventSystem::current().set_pixelDragThreshold(-1), std::invalid_argument);
}

TEST_F(InputTest, EnterAndExitFollowTheChainsAndTouchesLeaveAtRelease) {
  GComponent* panel = Com("P", 0, 0, 1080, 1000);
  GGraph* a = Graph("A", 100, 100, 200, 100, panel);
  Graph("B", 500, 100, 200, 100, panel);
  ProbeOn(panel, kHover, "P");
  ProbeOn(a, kHover, "A");

  // Inside P but on neither A nor B.
  Do({{M, 900, 900}});
  EXPECT_EQ(Join(events), "enter P");
  events.clear();
  // P was entered already and is still in the chain, so entering A adds one event.
  Do({{M, 200, 150}, {M, 210, 150}});  // into A, then within it: nothing new
  EXPECT_EQ(Join(events), "enter A");
  events.clear();
  Do({{M, 600, 150}});  // B is in P too
  EXPECT_EQ(Join(events), "exit A");
  events.clear();
  Do({{M, 50, 1500}});  // over nothing
  EXPECT_EQ(Join(events), "exit P");
  EXPECT_FALSE(EventSystem::current().IsPointerOverGameObject());

  events.clear();
  // A touch has no hover before it lands, so its press enters the whole chain, innermost object
  // first.
  Do({{D, 200, 150, 0}});
  EXPECT_EQ(Join(events), "enter A, enter P");
  EXPECT_TRUE(EventSystem::current().IsPointerOverGameObject(0));
  events.clear();
  Do({{U, 200, 150, 0}});
  EXPECT_EQ(Join(events), "exit A, exit P");
  EXPECT_EQ(EventSystem::current().PointerData(0), nullptr);  // a lifted touch is forgotten
}

TEST_F(InputTest, MoveGoesToEveryHoveredObject) {
  GComponent* panel = Com("P", 0, 0, 1080, 1000);
  GGraph* a = Graph("A", 100, 100, 200, 100, panel);
  ProbeOn(panel, {K::Move}, "P");
  ProbeOn(a, {K::Move}, "A");
  Do({{M, 200, 150}});  // the first action of a pointer has no delta
  EXPECT_EQ(Join(events), "");
  // The first move reaches A and then P, the second has no delta, and the third is already off A
  // when it is dispatched, so P alone gets it.
  Do({{M, 210, 150}, {M, 210, 150}, {M, 900, 900}});  // a move that stays put is none
  EXPECT_EQ(Join(events), "move A, move P, move P");
}

TEST_F(InputTest, ClickCountCountsQuickClicksOnOneObject) {
  GGraph* a = Graph("A", 0, 0, 200, 200);
  GGraph* b = Graph("B", 300, 0, 200, 200);
  Probe* pa = ProbeOn(a, {K::Click}, "A");
  Probe* pb = ProbeOn(b, {K::Click}, "B");
  auto click = [&](float x) { Do({{D, x, 100}, {U, x, 100}}); };
  click(100);
  EXPECT_EQ(pa->last.clickCount, 1);
  Frames(1, 0.1f);
  click(100);
  EXPECT_EQ(pa->last.clickCount, 2);
  // The gap runs from the previous click, not the first: 0.29 s continues the series although the
  // first click is 0.39 s back. The 0.31 s gap below starts a new one.
  Frames(1, 0.29f);
  click(100);
  EXPECT_EQ(pa->last.clickCount, 3);
  Frames(1, 0.31f);
  click(100);
  EXPECT_EQ(pa->last.clickCount, 1);
  // Short enough to continue a series, so the count of 1 on B comes from the change of object, not
  // from the time.
  Frames(1, 0.1f);
  click(400);  // another object starts its own series
  EXPECT_EQ(pb->last.clickCount, 1);
}

TEST_F(InputTest, EventRecordCarriesPositionsAndObjects) {
  GGraph* a = Graph("A", 100, 100, 200, 100);
  Probe* p = ProbeOn(a, {K::Down, K::Up, K::Drag, K::BeginDrag, K::EndDrag}, "A");
  GameObject* go = UiSceneObject(*a);
  Do({{D, 150, 150}});
  EXPECT_EQ(p->last.pointerPress.get(), nullptr);  // the down handler is what takes the press
  EXPECT_EQ(p->last.pointerEnter.get(), go);
  EXPECT_EQ(p->last.pointerCurrentRaycast.uiObject.get(), a);
  EXPECT_EQ(p->last.pressPosition, Screen(150, 150));
  // About 22 pixels from the press, beyond the threshold of 10, so the probe's last record is now
  // the drag's.
  Do({{M, 170, 160}});
  EXPECT_TRUE(p->last.dragging);
  EXPECT_EQ(p->last.position, Screen(170, 160));
  EXPECT_EQ(p->last.delta, (Vector2{20, -10}));  // screen y grows upwards
  EXPECT_EQ(p->last.pointerDrag.get(), go);
  EXPECT_EQ(p->last.pointerPress.get(), go);
  EXPECT_EQ(p->last.rawPointerPress.get(), go);
  // The release sends up and then the end of the drag, so the record checked below is the
  // latter's.
  Do({{U, 170, 160}});
  EXPECT_EQ(p->last.pointerId, kMousePointerLeft);
  EXPECT_EQ(p->last.button, InputButton::Left);
}

TEST_F(InputTest, UiRaycasterTakesTheTopmostVisibleObjectFirst) {
  GGraph* back = Graph("back", 0, 0, 500, 500);
  GGraph* front = Graph("front", 100, 100, 100, 100);
  GComponent* box = Com("box", 600, 0, 100, 100);
  // In root units it covers (800, 200) to (850, 250), while box ends at (700, 100). It is still
  // hit there: a parent does not clip its children for the raycaster.
  Graph("outside", 200, 200, 50, 50, box);  // beyond its parent's rectangle
  auto names = [&](float x, float y) {
    PointerEventData at;
    at.position = Screen(x, y);
    std::vector<RaycastResult> results;
    EventSystem::current().RaycastAll(at, results);
    std::string s;
    for (auto& r : results) s += (s.empty() ? "" : " ") + r.uiObject->name();
    return s;
  };
  EXPECT_EQ(names(150, 150), "front back");
  EXPECT_EQ(names(50, 50), "back");
  EXPECT_EQ(names(810, 210), "outside");
  EXPECT_EQ(names(650, 50), "box");
  EXPECT_EQ(names(1000, 1000), "");
  front->set_visible(false);
  EXPECT_EQ(names(150, 150), "back");
  box->set_visible(false);  // hides its children too
  EXPECT_EQ(names(810, 210), "");
  // Adding a child the root already has moves it to the end of the order, above front.
  root().AddChild(back);  // on top now
  front->set_visible(true);
  EXPECT_EQ(names(150, 150), "back front");
}

TEST_F(InputTest, UiRaycasterScalesScreenPixelsToDesignUnits) {
  root().SetContentScaleFactor(540, 1080);  // a 1080 x 2160 screen: 2 pixels a unit
  ASSERT_EQ(root().contentScaleFactor(), 2);
  GGraph* a = Graph("A", 100, 100, 50, 50);
  ProbeOn(a, {K::Click}, "A");
  // Takes raw screen pixels and bypasses Screen, whose own scaling would otherwise hide an error
  // in the raycaster's.
  auto click = [&](float px, float py) {
    EventSystem::current().Process({0, D, {px, py}, 0});
    EventSystem::current().Process({0, U, {px, py}, 0});
  };
  // Pixel 201 from the left and from the top is unit 100.5, just inside A, which starts at 100.
  click(201, 2160 - 201);
  EXPECT_EQ(Join(events), "click A");
  events.clear();
  click(301, 2160 - 201);  // unit 150.5: outside
  // Pixel 150 is unit 75, short of A's edge.
  click(150, 2160 - 150);
  EXPECT_EQ(Join(events), "");
}

TEST_F(InputTest, UiObjectsGetSceneObjectsThatGoWithThem) {
  GComponent* panel = Com("panel", 0, 0, 1000, 1000);
  GComponent* inner = rt->ui().Create<GComponent>();
  inner->set_name("inner");
  inner->SetSize(1000, 1000);
  panel->AddChild(inner);
  GGraph* leaf = Graph("leaf", 10, 10, 100, 100, inner);

  EXPECT_EQ(FindUiSceneObject(*leaf), nullptr);  // made on demand only
  GameObject* panelGo = UiSceneObject(*panel);
  EXPECT_EQ(UiSceneObject(*panel), panelGo);
  EXPECT_EQ(panelGo->name(), "panel");
  EXPECT_EQ(UiObjectOf(*panelGo), panel);
  ProbeOn(panel, {K::Click}, "panel");

  // The click on the leaf bubbles past the inner component (which has no handler) to the panel.
  Do({{D, 50, 50}, {U, 50, 50}});
  EXPECT_EQ(Join(events), "click panel");
  // The click made this scene object, and the one for inner, while looking for a handler.
  GameObject* leafGo = FindUiSceneObject(*leaf);
  ASSERT_NE(leafGo, nullptr);
  EXPECT_EQ(EventSystem::EventParent(*leafGo), FindUiSceneObject(*inner));

  Ref<GameObject> leafRef(leafGo);
  // Counted after the click, so the leaf's scene object is included and its removal shows as
  // exactly one less.
  const size_t before = UiSceneObjectCount();
  leaf->Dispose();
  Frames(1);  // the input pass collects them
  EXPECT_FALSE(leafRef);
  EXPECT_EQ(UiSceneObjectCount(), before - 1);
  EXPECT_EQ(panelGo->alive(), true);

  // A scene object the script destroyed is made again.
  Destroy(panelGo);
  GameObject* again = UiSceneObject(*panel);
  EXPECT_NE(again, nullptr);
  EXPECT_TRUE(again->alive());
}

TEST_F(InputTest, SceneObjectsBubbleUpTransformParents) {
  // A raycaster of our own: every point hits the child.
  struct Fixed final : BaseRaycaster {
    GameObject* hit = nullptr;
    void Raycast(const PointerEventData& e, std::vector<RaycastResult>& out) override {
      RaycastResult r;
      r.gameObject = Ref<GameObject>(hit);
      r.screenPosition = e.position;
      r.module = this;
      out.push_back(r);
    }
    std::string_view name() const override { return "Fixed"; }
  };
  GameObject* parent = GameObject::Create("parent");
  GameObject* child = GameObject::Create("child");
  child->transform().SetParent(&parent->transform());
  auto* p = parent->AddComponent<Probe>();
  p->log = &events;
  p->kinds = {K::Click, K::Enter};
  p->tag = "parent";
  auto fixed = std::make_shared<Fixed>();
  fixed->hit = child;
  EventSystem::current().AddRaycaster(fixed);
  Do({{D, 5000, 5000}, {U, 5000, 5000}});  // beyond the UI: the second raycaster answers
  EXPECT_EQ(Join(events), "enter parent, click parent");
  events.clear();
  p->SetEnabled(false);  // a disabled handler takes nothing
  Do({{D, 5000, 5000}, {U, 5000, 5000}});
  EXPECT_EQ(Join(events), "");
  EXPECT_TRUE(EventSystem::current().RemoveRaycaster(fixed.get()));
}

TEST_F(InputTest, AThrowingHandlerIsLoggedAndTheOthersRun) {
  GGraph* a = Graph("A", 0, 0, 100, 100);
  // Both probes sit on the same object and run in the order they were added; the throw in the
  // first must not keep the click from the second.
  ProbeOn(a, {K::Click}, "first")->throws = true;
  ProbeOn(a, {K::Click}, "second");
  Do({{D, 50, 50}, {U, 50, 50}});
  EXPECT_EQ(Join(events), "click first, click second");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Unhandled error in OnPointerClick of 'A': boom");
}

TEST_F(InputTest, TheInputPassRunsQueuedActionsInTheirFrameBeforeTheFrameHooks) {
  GGraph* a = Graph("A", 0, 0, 100, 100);
  Probe* p = ProbeOn(a, {K::Down}, "A");
  auto& source = EventSystem::current().source();
  // Due in frame 3, hence nothing after two frames and the press in the third.
  ASSERT_TRUE(source.Push({3, D, Screen(50, 50), 0}));
  EXPECT_FALSE(source.Push({3, D, Screen(50, 50), 10}));  // no such pointer
  Frames(2);
  EXPECT_TRUE(events.empty());
  Frames(1);
  EXPECT_EQ(Join(events), "down A");
  // The probe read the frame count inside its handler, so this shows the action ran during frame 3
  // and not after it.
  EXPECT_EQ(p->frame, 3);
  EXPECT_EQ(source.size(), 0u);
}

TEST_F(InputTest, NestedInjectionIsBounded) {
  // A handler that presses again from every press.
  struct Again final : Component, IPointerHandler {
    int calls = 0;
    bool HandlesPointerEvent(K k) const override { return k == K::Down; }
    void OnPointerEvent(K, const std::shared_ptr<PointerEventData>& e) override {
      ++calls;
      // The position is passed on as it is, since the event record already holds screen pixels.
      EventSystem::current().Process({0, D, e->position, e->pointerId});
    }
  };
  GGraph* a = Graph("A", 0, 0, 100, 100);
  auto* again = UiSceneObject(*a)->AddComponent<Again>();
  Do({{D, 50, 50}});
  // Each call injects the next press from inside itself; the event system cuts the chain after
  // eight and logs an error instead of recursing without end.
  EXPECT_EQ(again->calls, 8);
  EXPECT_FALSE(Errors().empty());
}

}  // namespace
}  // namespace hs
