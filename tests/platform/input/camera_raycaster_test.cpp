// The raycasters that look through the screen's cameras: sprites as the renderer draws them,
// colliders on the camera's ray, and their place after the UI's answer.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/input/event_system.h"
#include "platform/input/ui_scene_objects.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_world.h"
#include "platform/render/render_fixture.h"
#include "platform/ui/ui_package.h"

namespace hs::testing {
namespace {

class CameraRaycastTest : public RenderTest {
 protected:
  std::vector<RaycastResult> RaycastAll(Vector2 p) {
    PointerEventData at;
    at.position = p;
    std::vector<RaycastResult> out;
    EventSystem::current().RaycastAll(at, out);
    return out;
  }
  std::string Names(Vector2 p) {
    std::string s;
    for (const auto& r : RaycastAll(p))
      s +=
          (s.empty() ? "" : " ") + r.gameObject.get()->name() + "@" + std::string(r.module->name());
    return s;
  }
  SpriteRenderer* Named(SpriteRenderer* r, const char* name) {
    r->gameObject()->set_name(name);
    return r;
  }
  BoxCollider* Box(const char* name, Vector3 position, Vector3 size = {2, 2, 2}) {
    GameObject* go = GameObject::Create(name);
    go->transform().set_position(position);
    auto* b = go->AddComponent<BoxCollider>();
    b->set_size(size);
    return b;
  }
};

// Every pixel whose drawn colour is exactly one sprite's says which sprite the raycaster must put
// first at the pixel's centre; the background's pixels must hit no sprite. Edges that the
// renderer blends are skipped. Cameras and sprites turned, scaled, flipped and cut from their
// textures, in both projections.
TEST_F(CameraRaycastTest, TheFrontSpriteIsTheOneDrawnAtEveryPixel) {
  struct Case {
    const char* name;
    bool orthographic;
    Vector3 cameraAngles;
  };
  const std::vector<Case> cases = {
      {"orthographic", true, {0, 0, 0}},
      {"orthographic, camera rolled", true, {0, 0, 30}},
      {"perspective", false, {0, 0, 0}},
      {"perspective, camera turned", false, {5, -8, 10}},
  };
  Screen::SetResolution(40, 30);
  Camera* cam = MakeCamera();
  cam->orthographicSize = 15;
  cam->fieldOfView = 90;
  // Solid colours, one per sprite: red and blue overlap, blue on top by its order; white is
  // nearer than yellow at one order, so it is in front.
  const std::map<std::string, Color> colours = {{"red", {1, 0, 0, 1}},
                                                {"blue", {0, 0, 1, 1}},
                                                {"white", {1, 1, 1, 1}},
                                                {"yellow", {1, 1, 0, 1}}};
  auto* red = Named(MakeSprite(SolidTexture(12, 8, colours.at("red")), {-6, 2, 0}, 0), "red");
  red->transform().set_eulerAngles({0, 0, 25});
  red->transform().set_localScale({1.5f, 0.8f, 1});
  auto* blue = Named(MakeSprite(SolidTexture(8, 8, colours.at("blue")), {-2, -1, 0}, 1), "blue");
  blue->flipX = true;
  blue->set_sprite(
      Sprite::Create(SolidTexture(10, 10, colours.at("blue")), {2, 1, 6, 7}, {0, 1}, 0.8f));
  Named(MakeSprite(SolidTexture(6, 6, colours.at("white")), {8, 0, -2}, 0), "white");
  auto* yellow =
      Named(MakeSprite(SolidTexture(10, 6, colours.at("yellow")), {9, 2, 3}, 0), "yellow");
  yellow->flipY = true;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cam->orthographic = c.orthographic;
    cam->transform().set_eulerAngles(c.cameraAngles);
    cairo_surface_t* frame = Frame();
    std::map<std::string, int> agreed;
    int background = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const Color32 px = PixelAt(frame, x, y);
        const auto hits = RaycastAll({x + 0.5f, y + 0.5f});
        const std::string first = hits.empty() ? "" : hits[0].gameObject.get()->name();
        if (px == Color32{0, 255, 0, 255}) {
          EXPECT_EQ(first, "") << "at " << x << ", " << y;
          ++background;
          continue;
        }
        for (const auto& [name, colour] : colours)
          if (px == Color32{static_cast<unsigned char>(colour.r * 255),
                            static_cast<unsigned char>(colour.g * 255),
                            static_cast<unsigned char>(colour.b * 255), 255}) {
            EXPECT_EQ(first, name) << "at " << x << ", " << y;
            ++agreed[name];
          }
      }
    // Each sprite and the background showed somewhere, so every one was checked.
    EXPECT_GT(background, 50);
    for (const auto& [name, colour] : colours) EXPECT_GT(agreed[name], 5) << name;
  }
}

TEST_F(CameraRaycastTest, SpritesComeAfterTheUiFrontFirstAndCollidersAfterThem) {
  Camera* cam = MakeCamera();
  // Three sprites at the screen's centre: "back" has the higher order; "near" and "far" share
  // order 0, "near" nearer the camera. A box behind them all.
  Named(MakeSprite(SolidTexture(4, 4, kRed), {0, 0, 5}, 1), "back");
  Named(MakeSprite(SolidTexture(4, 4, kRed), {0, 0, 2}, 0), "far");
  auto* nearSprite = Named(MakeSprite(SolidTexture(4, 4, kRed), {0, 0, -2}, 0), "near");
  Box("box", {0, 0, 20});
  EXPECT_EQ(Names({10, 10}),
            "back@SpriteRaycaster near@SpriteRaycaster far@SpriteRaycaster box@ColliderRaycaster");
  const auto hits = RaycastAll({10, 10});
  EXPECT_FLOAT_EQ(hits[1].distance, 8);   // along the view axis from the camera at z = -10
  EXPECT_FLOAT_EQ(hits[3].distance, 29);  // the box's front face
  EXPECT_FLOAT_EQ(hits[3].worldPosition.z, 19);
  EXPECT_EQ(hits[1].index, 1);
  EXPECT_EQ(hits[3].index, 0);

  // The UI answers first; a sprite outside its rectangle is still found below.
  rt->ui().root().SetScreenSize(20, 20);
  auto* g = rt->ui().Create<GGraph>();
  g->set_name("panel");
  g->SetSize(20, 10);  // the top 10 rows of the screen
  rt->ui().root().AddChild(g);
  EXPECT_EQ(Names({10, 10.5f}),
            "panel@UiRaycaster back@SpriteRaycaster near@SpriteRaycaster far@SpriteRaycaster "
            "box@ColliderRaycaster");
  EXPECT_EQ(Names({10, 9}).substr(0, 4), "back");

  // What the renderer would not draw is not hit: disabled, beyond the far plane, behind.
  g->Dispose();
  nearSprite->SetEnabled(false);
  cam->farClipPlane = 13;  // "back" (15 away) and the box go
  EXPECT_EQ(Names({10, 10}), "far@SpriteRaycaster");
  nearSprite->SetEnabled(true);
  nearSprite->transform().set_position({0, 0, -11});
  EXPECT_EQ(Names({10, 10}), "far@SpriteRaycaster");
  EXPECT_EQ(Names({1, 1}), "");  // off every sprite
}

TEST_F(CameraRaycastTest, ScreenCamerasAreAskedFromTheHighestDepthInTheirViewports) {
  Camera* low = MakeCamera();
  Camera* high = MakeCamera({0, 1, 0, 1}, "High");
  high->depth = 2;
  high->transform().set_position({100, 0, -10});  // looks at another part of the world
  Named(MakeSprite(SolidTexture(4, 4, kRed), {0, 0, 0}), "seenByLow");
  Named(MakeSprite(SolidTexture(4, 4, kRed), {100, 0, 0}), "seenByHigh");
  EXPECT_EQ(Names({10, 10}), "seenByHigh@SpriteRaycaster seenByLow@SpriteRaycaster");
  // The high camera draws only into the right half now: the centre's left is the low one's.
  // (its centre, x = 15, shows x = 100 of the world; there the low one shows x = 5).
  high->rect = {0.5f, 0, 0.5f, 1};
  EXPECT_EQ(Names({9.5f, 10}), "seenByLow@SpriteRaycaster");
  EXPECT_EQ(Names({15, 10}), "seenByHigh@SpriteRaycaster");
  // A camera drawing into a texture shows nothing on the screen.
  high->set_targetTexture(std::make_shared<RenderTexture>(8, 8));
  EXPECT_EQ(Names({15, 10}), "");
  // Equal depths: the one enabled later draws over the other, so it answers first.
  high->set_targetTexture(nullptr);
  high->rect = {0, 0, 1, 1};
  high->depth = low->depth;
  high->transform().set_position({0, 0, -10});
  EXPECT_EQ(Names({10, 10}), "seenByLow@SpriteRaycaster seenByLow@SpriteRaycaster");
  const auto hits = RaycastAll({10, 10});
  EXPECT_EQ(hits[0].index, 0);
  EXPECT_EQ(hits[1].index, 1);
}

TEST_F(CameraRaycastTest, CollidersTakeTheNearestHitOnEachCamerasRay) {
  // No collider was ever enabled: no answer, and no physics world is made for the question.
  Camera* cam = MakeCamera();
  EXPECT_EQ(Names({10, 10}), "");
  EXPECT_EQ(PhysicsWorld::TryCurrent(), nullptr);

  cam->orthographic = false;
  cam->fieldOfView = 60;
  Box("far", {6, 4, 30});  // on the same ray from the camera at z = -10
  auto* nearBox = Box("near", {3, 2, 10}, {1, 1, 1});
  // The point where the near box's centre shows: the perspective ray goes through both.
  const Vector3 s = cam->WorldToScreenPoint({3, 2, 10});
  const auto hits = RaycastAll({s.x, s.y});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].gameObject.get()->name(), "near");
  EXPECT_NEAR(hits[0].worldPosition.z, 9.5f, 1e-3);
  EXPECT_NEAR(hits[0].worldNormal.z, -1, 1e-3);
  EXPECT_EQ(hits[0].screenPosition, (Vector2{s.x, s.y}));
  // The far plane cuts the ray (the near box's face is 19.5 in front); behind the near box, the
  // far one; one object seen by two cameras is hit once.
  cam->farClipPlane = 15;
  EXPECT_EQ(Names({s.x, s.y}), "");
  cam->farClipPlane = 1000;
  nearBox->SetEnabled(false);
  EXPECT_EQ(Names({s.x, s.y}), "far@ColliderRaycaster");
  nearBox->SetEnabled(true);
  Camera* second = MakeCamera({0, 1, 0, 1}, "Second");
  second->orthographic = false;
  EXPECT_EQ(Names({s.x, s.y}), "near@ColliderRaycaster");
}

TEST_F(CameraRaycastTest, ScreenPointToRayStartsOnTheNearPlaneThroughThePoint) {
  Camera* cam = MakeCamera();
  cam->transform().set_eulerAngles({10, 20, 0});
  for (bool ortho : {true, false}) {
    SCOPED_TRACE(ortho ? "orthographic" : "perspective");
    cam->orthographic = ortho;
    for (Vector2 p : {Vector2{10, 10}, Vector2{0, 3}, Vector2{17.5f, 20}}) {
      const Ray ray = cam->ScreenPointToRay({p.x, p.y, 123});
      const Vector3 d = ray.direction;
      EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1, 1e-5);
      const Vector3 near = cam->ScreenToWorldPoint({p.x, p.y, cam->nearClipPlane});
      EXPECT_NEAR((ray.origin - near).magnitude(), 0, 1e-4);
      // The ray's point at depth 50 is the screen point at depth 50.
      const float t = (50 - cam->nearClipPlane) /
                      (d.x * cam->forward().x + d.y * cam->forward().y + d.z * cam->forward().z);
      const Vector3 expected = cam->ScreenToWorldPoint({p.x, p.y, 50});
      EXPECT_NEAR((ray.GetPoint(t) - expected).magnitude(), 0, 1e-3);
    }
  }
}

// A click on a sprite goes to a handler up its transform parents, as on a UI object.
TEST_F(CameraRaycastTest, ASpriteClickBubblesUpItsParents) {
  struct Clicks final : Component, IPointerHandler {
    int n = 0;
    bool HandlesPointerEvent(PointerEventKind k) const override {
      return k == PointerEventKind::Click;
    }
    void OnPointerEvent(PointerEventKind, const std::shared_ptr<PointerEventData>&) override {
      ++n;
    }
  };
  MakeCamera();
  GameObject* parent = GameObject::Create("parent");
  auto* clicks = parent->AddComponent<Clicks>();
  auto* sprite = MakeSprite(SolidTexture(4, 4, kRed), {0, 0, 0});
  sprite->transform().SetParent(&parent->transform());
  EventSystem::current().Process({0, PointerActionKind::Down, {10, 10}, kMousePointerLeft});
  EventSystem::current().Process({0, PointerActionKind::Up, {10, 10}, kMousePointerLeft});
  EXPECT_EQ(clicks->n, 1);
  EXPECT_EQ(
      EventSystem::current().PointerData(kMousePointerLeft)->pointerCurrentRaycast.gameObject.get(),
      sprite->gameObject());
}

}  // namespace
}  // namespace hs::testing
