#include "platform/render/renderer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/component_kinds.h"
#include "platform/render/read_pixels.h"
#include "platform/render/render_texture.h"
#include "render_fixture.h"

namespace hs::testing {
namespace {

// Red spans pixels 3..6, blue 4..7 (x); both rows 8..11.
TEST_F(RenderTest, CameraDrawsSpritesBySortingOrderThenFarFirst) {
  MakeCamera();
  auto* red = MakeSprite(SolidTexture(4, 4, kRed), {-5, 0, 0}, 0);
  auto* blue = MakeSprite(SolidTexture(4, 4, kBlue), {-4, 0, 0}, 1);
  cairo_surface_t* s = Frame();
  EXPECT_EQ(PixelAt(s, 3, 9), kRed32);
  EXPECT_EQ(PixelAt(s, 5, 9), kBlue32);  // the higher order on top
  EXPECT_EQ(PixelAt(s, 7, 9), kBlue32);
  EXPECT_EQ(PixelAt(s, 15, 15), kGreen32);  // the camera's background
  EXPECT_EQ(PixelAt(s, 5, 12), kGreen32);   // just above both

  red->sortingOrder = 2;
  EXPECT_EQ(PixelAt(Frame(), 5, 9), kRed32);

  // One order: the nearer one (smaller z, the camera being at z = -10) covers the farther.
  red->sortingOrder = blue->sortingOrder = 0;
  red->transform().set_position({-5, 0, 3});
  EXPECT_EQ(PixelAt(Frame(), 5, 9), kBlue32);
  red->transform().set_position({-5, 0, -3});
  EXPECT_EQ(PixelAt(Frame(), 5, 9), kRed32);
}

TEST_F(RenderTest, SpritesOutsideTheClipPlanesOrDisabledAreNotDrawn) {
  Camera* cam = MakeCamera();
  auto* red = MakeSprite(SolidTexture(4, 4, kRed), {0, 0, 0});
  cam->farClipPlane = 5;  // the sprite is 10 in front
  EXPECT_EQ(PixelAt(Frame(), 10, 10), kGreen32);
  cam->farClipPlane = 100;
  EXPECT_EQ(PixelAt(Frame(), 10, 10), kRed32);
  red->SetEnabled(false);
  EXPECT_EQ(PixelAt(Frame(), 10, 10), kGreen32);
  red->SetEnabled(true);
  red->transform().set_position({0, 0, -20});  // behind the camera
  EXPECT_EQ(PixelAt(Frame(), 10, 10), kGreen32);
}

TEST_F(RenderTest, FlipPivotScaleAndSubRect) {
  MakeCamera();
  // Left column red, right column blue.
  auto tex = std::make_shared<Texture2D>(2, 1, TextureFormat::RGBA32, false);
  tex->SetPixel(0, 0, kRed);
  tex->SetPixel(1, 0, kBlue);
  tex->Apply();
  auto* r = MakeSprite(tex, {0, 0.5f, 0});  // covers pixels 9..10, row 10
  cairo_surface_t* s = Frame();
  EXPECT_EQ(PixelAt(s, 9, 10), kRed32);
  EXPECT_EQ(PixelAt(s, 10, 10), kBlue32);
  r->flipX = true;
  s = Frame();
  EXPECT_EQ(PixelAt(s, 9, 10), kBlue32);
  EXPECT_EQ(PixelAt(s, 10, 10), kRed32);
  r->flipX = false;

  // Pivot at the bottom-left corner: the sprite starts at the transform's position.
  r->set_sprite(Sprite::Create(tex, {0, 0, 2, 1}, {0, 0}, 1));
  r->transform().set_position({0, 0, 0});
  s = Frame();
  EXPECT_EQ(PixelAt(s, 10, 10), kRed32);
  EXPECT_EQ(PixelAt(s, 11, 10), kBlue32);

  // Scale 3: each texture pixel covers three screen pixels (10..12 red, 13..15 blue), filtered
  // bilinearly between their centres, and the edges do not fade.
  r->transform().set_localScale({3, 3, 1});
  s = Frame();
  EXPECT_EQ(PixelAt(s, 10, 11), kRed32);
  EXPECT_EQ(PixelAt(s, 11, 12), kRed32);
  EXPECT_EQ(PixelAt(s, 14, 10), kBlue32);
  EXPECT_EQ(PixelAt(s, 15, 12), kBlue32);
  EXPECT_EQ(PixelAt(s, 16, 12), kGreen32);
  EXPECT_EQ(PixelAt(s, 14, 13), kGreen32);
  const Color32 between = PixelAt(s, 12, 11);
  EXPECT_GT(between.r, 0);
  EXPECT_GT(between.b, 0);

  // A sprite of the right pixel alone, pixels per unit 0.5: two screen pixels of blue, with none
  // of the red neighbour in the texture.
  r->transform().set_localScale({1, 1, 1});
  r->set_sprite(Sprite::Create(tex, {1, 0, 1, 1}, {0, 0}, 0.5f));
  s = Frame();
  EXPECT_EQ(PixelAt(s, 10, 10), kBlue32);
  EXPECT_EQ(PixelAt(s, 11, 11), kBlue32);
  EXPECT_EQ(PixelAt(s, 12, 10), kGreen32);
  EXPECT_EQ(PixelAt(s, 9, 10), kGreen32);
}

TEST_F(RenderTest, ColourTintsMultiply) {
  Camera* cam = MakeCamera({0, 0, 0, 1});
  auto* r = MakeSprite(SolidTexture(4, 4, {1, 0.5f, 1, 1}), {0, 0, 0});
  struct Case {
    Color tint;
    Color32 expected;
  };
  const Case cases[] = {
      {{1, 1, 1, 1}, {255, 128, 255, 255}},
      {{1, 1, 1, 0.5f}, {128, 64, 128, 255}},  // over black
      {{0.5f, 1, 0, 1}, {128, 128, 0, 255}},
      {{0, 1, 1, 0.5f}, {0, 64, 128, 255}},
  };
  for (const Case& c : cases) {
    r->color = c.tint;
    Color32 got = PixelAt(Frame(), 10, 10);
    EXPECT_NEAR(got.r, c.expected.r, 2) << c.tint.r << " " << c.tint.a;
    EXPECT_NEAR(got.g, c.expected.g, 2) << c.tint.r << " " << c.tint.a;
    EXPECT_NEAR(got.b, c.expected.b, 2) << c.tint.r << " " << c.tint.a;
  }
  // A half-transparent tint over a transparent target keeps the colour and halves the alpha.
  auto target = std::make_shared<RenderTexture>(20, 20);
  cam->set_targetTexture(target);
  cam->backgroundColor = {0, 0, 0, 0};
  r->color = {0.5f, 1, 1, 0.5f};
  cam->Render();
  Color32 p = PixelAt(target->surface(), 10, 10);
  EXPECT_NEAR(p.a, 128, 2);
  EXPECT_NEAR(p.r, 128, 3);
  EXPECT_NEAR(p.g, 128, 3);
}

TEST_F(RenderTest, CamerasDrawInDepthOrderWithinTheirViewport) {
  Camera* back = MakeCamera({0, 1, 0, 1}, "Back");
  Camera* front = MakeCamera({0, 0, 1, 1}, "Front");
  front->rect = {0.5f, 0, 0.5f, 1};  // the right half
  front->depth = 1;
  back->depth = 0;
  cairo_surface_t* s = Frame();
  EXPECT_EQ(PixelAt(s, 5, 5), kGreen32);
  EXPECT_EQ(PixelAt(s, 15, 5), kBlue32);
  front->depth = -1;  // now drawn first, then covered by the full-screen camera
  s = Frame();
  EXPECT_EQ(PixelAt(s, 15, 5), kGreen32);
  // A camera that does not clear shows what is below it.
  back->depth = -2;
  front->depth = 1;
  front->clearFlags = CameraClearFlags::Nothing;
  EXPECT_EQ(PixelAt(Frame(), 15, 5), kGreen32);
}

TEST_F(RenderTest, RenderTargetHoldsWhatItsCameraDraws) {
  Camera* cam = MakeCamera({0, 1, 0, 1});
  Camera* screenCam = MakeCamera({0, 0, 0, 1});
  screenCam->depth = 5;
  auto target = std::make_shared<RenderTexture>(10, 20, 16);
  cam->set_targetTexture(target);
  MakeSprite(SolidTexture(2, 2, kRed), {0, 0, 0});
  EXPECT_EQ(cam->pixelWidth(), 10);
  EXPECT_FLOAT_EQ(cam->aspect(), 0.5f);
  cam->Render();
  // The target is 10 wide and 20 high, so the camera shows 10 units across: pixels 4..5 are red.
  EXPECT_EQ(PixelAt(target->surface(), 5, 10), kRed32);
  EXPECT_EQ(PixelAt(target->surface(), 3, 10), kGreen32);

  RenderTexture::set_active(target.get());
  Texture2D out(3, 1, TextureFormat::RGBA32, false);
  ReadPixels(out, {3, 10, 3, 1}, 0, 0);
  out.Apply();
  EXPECT_EQ(out.GetPixel(0, 0), (Color{0, 1, 0, 1}));
  EXPECT_EQ(out.GetPixel(1, 0), kRed);
  EXPECT_EQ(out.GetPixel(2, 0), kRed);
  // The screen's camera draws black, and the target's camera is not on the screen.
  RenderTexture::set_active(nullptr);
  ReadPixels(out, {0, 0, 3, 1}, 0, 0);
  EXPECT_EQ(out.GetPixel(0, 0), (Color{0, 0, 0, 1}));
  // A destroyed target reads as none: the camera draws into the screen again.
  target->MarkDead();
  EXPECT_EQ(cam->targetTexture(), nullptr);
  EXPECT_EQ(RenderTexture::active(), nullptr);
}

TEST_F(RenderTest, ReadPixelsClipsAndTruncates) {
  MakeCamera();
  MakeSprite(SolidTexture(4, 4, kRed), {-8, -8, 0});  // pixels 0..3 from the bottom left
  Frames(1);
  Texture2D out(4, 4, TextureFormat::RGBA32, false);
  // Truncated to (-2, -2, 4, 4): the part outside the screen is skipped, so the screen's
  // pixels (0..1, 0..1) land at (2..3, 2..3) of the texture and the rest stays transparent.
  ReadPixels(out, {-2.7f, -2.2f, 4.9f, 4.1f}, 0, 0);
  EXPECT_EQ(out.GetPixel(2, 2), kRed);
  EXPECT_EQ(out.GetPixel(3, 3), kRed);
  EXPECT_EQ(out.GetPixel(1, 1).a, 0);
  // A rectangle far larger than int covers the screen, landing far outside the texture.
  Texture2D far(4, 4, TextureFormat::RGBA32, false);
  ReadPixels(far, {-1e30f, -1e30f, 3e30f, 3e30f}, 0, 0);
  EXPECT_EQ(far.GetPixel(0, 0).a, 0);
  ReadPixels(far, {0, 0, 1e30f, 1e30f}, 0, 0);
  EXPECT_EQ(far.GetPixel(0, 0), kRed);
  EXPECT_THROW(ReadPixels(out, {NAN, 0, 1, 1}, 0, 0), std::invalid_argument);
  out.set_readable(false);
  EXPECT_THROW(ReadPixels(out, {0, 0, 1, 1}, 0, 0), std::invalid_argument);
}

TEST_F(RenderTest, FramesAreRenderedOnlyWhenAskedAndOncePerFrameAndPhase) {
  MakeCamera();
  Renderer& r = Renderer::Current();
  Frames(5);
  EXPECT_EQ(r.framesRendered(), 0);
  cairo_surface_t* a = r.ScreenFrame();
  EXPECT_EQ(r.ScreenFrame(), a);
  EXPECT_EQ(r.framesRendered(), 1);
  Frames(1);
  r.ScreenFrame();
  EXPECT_EQ(r.framesRendered(), 2);

  // Asked for before the GUI pass and again where the frame is shown: the second has the GUI.
  struct Asker : Component {
    void OnFrame() override { Renderer::Current().ScreenFrame(); }
  };
  GameObject::Create("Asker")->AddComponent<Asker>();
  int presented = 0;
  player().AddPresentPass([&] {
    Renderer::Current().ScreenFrame();
    Renderer::Current().ScreenFrame();
    ++presented;
  });
  const int64_t before = r.framesRendered();
  Frames(3);
  EXPECT_EQ(presented, 3);
  EXPECT_EQ(r.framesRendered() - before, 6);
}

TEST_F(RenderTest, OverlaysDrawOverTheCamerasInOrder) {
  MakeCamera();
  Renderer& r = Renderer::Current();
  std::vector<int> calls;
  auto fill = [&calls](int id, double red, double blue) {
    return [&calls, id, red, blue](cairo_t* cr, int w, int h) {
      calls.push_back(id);
      EXPECT_EQ(w, 20);
      EXPECT_EQ(h, 20);
      cairo_set_source_rgb(cr, red, 0, blue);
      cairo_rectangle(cr, 0, 0, 10, 20);  // the left half
      cairo_fill(cr);
    };
  };
  r.AddOverlay(200, fill(200, 0, 1));
  const int red = r.AddOverlay(100, fill(100, 1, 0));
  r.AddOverlay(200, fill(201, 0, 1));
  cairo_surface_t* s = Frame();
  EXPECT_EQ(calls, (std::vector<int>{100, 200, 201}));
  EXPECT_EQ(PixelAt(s, 2, 2), kBlue32);
  EXPECT_EQ(PixelAt(s, 15, 2), kGreen32);
  r.RemoveOverlay(red);
  calls.clear();
  Frame();
  EXPECT_EQ(calls, (std::vector<int>{200, 201}));
}

TEST_F(RenderTest, PerspectiveSpritesFollowTheProjection) {
  Camera* cam = MakeCamera();
  cam->orthographic = false;
  cam->fieldOfView = 90;  // at distance d the view is 2d high
  // 10 in front, a 10-unit sprite covers half the 20-unit view: pixels 5..14.
  MakeSprite(SolidTexture(10, 10, kRed), {0, 0, 0});
  cairo_surface_t* s = Frame();
  EXPECT_EQ(PixelAt(s, 5, 10), kRed32);
  EXPECT_EQ(PixelAt(s, 14, 10), kRed32);
  EXPECT_EQ(PixelAt(s, 4, 10), kGreen32);
  EXPECT_EQ(PixelAt(s, 15, 10), kGreen32);
}

TEST_F(RenderTest, ProjectionRoundTrips) {
  Camera* cam = MakeCamera();
  cam->transform().set_eulerAngles({10, 30, 5});
  cam->rect = {0.25f, 0, 0.5f, 1};
  for (bool ortho : {true, false}) {
    cam->orthographic = ortho;
    for (Vector3 v : {Vector3{0.5f, 0.5f, 4}, Vector3{0, 1, 7}, Vector3{0.9f, 0.1f, 30}}) {
      Vector3 w = cam->ViewportToWorldPoint(v);
      Vector3 back = cam->WorldToViewportPoint(w);
      EXPECT_NEAR(back.x, v.x, 1e-4) << ortho;
      EXPECT_NEAR(back.y, v.y, 1e-4) << ortho;
      EXPECT_NEAR(back.z, v.z, 1e-3) << ortho;
      // The screen point is the viewport point inside the camera's part of the screen.
      Vector3 px = cam->WorldToScreenPoint(w);
      EXPECT_NEAR(px.x, (0.25f + v.x * 0.5f) * 20, 1e-3);
      EXPECT_NEAR(px.y, v.y * 20, 1e-3);
      Vector3 again = cam->ScreenToWorldPoint(px);
      EXPECT_NEAR(again.x, w.x, 1e-3);
      EXPECT_NEAR(again.z, w.z, 1e-3);
    }
  }
  cam->transform().set_eulerAngles({0, 90, 0});
  Vector3 f = cam->forward();
  EXPECT_NEAR(f.x, 1, 1e-6);
  EXPECT_NEAR(f.z, 0, 1e-6);
}

TEST_F(RenderTest, MainCameraIsTheFirstEnabledTaggedOne) {
  EXPECT_EQ(Camera::main(), nullptr);
  Camera* a = MakeCamera();
  Camera* b = MakeCamera();
  EXPECT_EQ(Camera::main(), nullptr);
  b->gameObject()->set_tag("MainCamera");
  a->gameObject()->set_tag("MainCamera");
  EXPECT_EQ(Camera::main(), a);
  a->SetEnabled(false);
  EXPECT_EQ(Camera::main(), b);
  EXPECT_EQ(Camera::allCameras(), std::vector<Camera*>{b});
  b->gameObject()->SetActive(false);
  EXPECT_EQ(Camera::main(), nullptr);
  a->SetEnabled(true);
  Destroy(a->gameObject());
  EXPECT_TRUE(Camera::allCameras().empty());
}

TEST_F(RenderTest, ClonesKeepFieldsSpriteTargetAndTag) {
  Camera* cam = MakeCamera({0.25f, 0.5f, 0.75f, 1});
  cam->gameObject()->set_tag("MainCamera");
  cam->fieldOfView = 45;
  cam->rect = {0.1f, 0.2f, 0.3f, 0.4f};
  cam->clearFlags = CameraClearFlags::Depth;
  auto target = std::make_shared<RenderTexture>(4, 4);
  cam->set_targetTexture(target);
  GameObject* copy = Instantiate(*cam->gameObject());
  auto* c = copy->GetComponent<Camera>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(copy->tag(), "MainCamera");
  EXPECT_EQ(c->fieldOfView, 45);
  EXPECT_EQ(c->rect, (Rect{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(c->clearFlags, CameraClearFlags::Depth);
  EXPECT_EQ(c->backgroundColor, (Color{0.25f, 0.5f, 0.75f, 1}));
  EXPECT_EQ(c->targetTexture(), target.get());

  auto* sprite = MakeSprite(SolidTexture(2, 2, kRed), {1, 2, 3}, 7);
  sprite->flipY = true;
  sprite->color = {1, 0, 0, 0.5f};
  auto* sc = Instantiate(*sprite->gameObject())->GetComponent<SpriteRenderer>();
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->sprite(), sprite->sprite());
  EXPECT_EQ(sc->sortingOrder, 7);
  EXPECT_TRUE(sc->flipY);
  EXPECT_EQ(sc->color, (Color{1, 0, 0, 0.5f}));
}

TEST_F(RenderTest, KindFieldsAreChecked) {
  const ComponentKind* camera = ComponentKinds::Find("Camera");
  const ComponentKind* sprite = ComponentKinds::Find("SpriteRenderer");
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(sprite, nullptr);
  Camera* c = MakeCamera();
  camera->read(*c, {{"orthographicSize", 3.5}, {"backgroundColor", {0, 0, 0, 1}}});
  EXPECT_EQ(c->orthographicSize, 3.5f);
  EXPECT_EQ(c->backgroundColor, (Color{0, 0, 0, 1}));
  for (const char* bad : {R"({"rect": [0, 0, 1]})", R"({"clearFlags": 9})", R"({"depth": "front"})",
                          R"({"targetTexture": 123456})", R"({"lens": 1})"})
    EXPECT_THROW(camera->read(*c, nlohmann::json::parse(bad)), std::invalid_argument) << bad;
  auto* r = MakeSprite(SolidTexture(1, 1, kRed), {});
  for (const char* bad : {R"({"sortingOrder": 1.5})", R"({"sortingOrder": 4294967296})",
                          R"({"color": [1, 1, 1, "a"]})", R"({"sprite": "hero"})"})
    EXPECT_THROW(sprite->read(*r, nlohmann::json::parse(bad)), std::invalid_argument) << bad;
}

TEST_F(RenderTest, BoundsOfTargetsSpritesAndScreen) {
  EXPECT_THROW(RenderTexture(0, 4), std::invalid_argument);
  EXPECT_THROW(RenderTexture(16385, 4), std::invalid_argument);
  EXPECT_THROW(RenderTexture(4, 4, 8), std::invalid_argument);
  auto tex = SolidTexture(4, 4, kRed);
  EXPECT_THROW(Sprite::Create(tex, {1, 1, 4, 1}), std::invalid_argument);
  EXPECT_THROW(Sprite::Create(tex, {0, 0, 0, 1}), std::invalid_argument);
  EXPECT_THROW(Sprite::Create(tex, {0, 0, 1, 1}, {0.5f, 0.5f}, 0), std::invalid_argument);
  EXPECT_THROW(Sprite::Create(nullptr, {0, 0, 1, 1}), std::invalid_argument);
  EXPECT_THROW(Screen::SetResolution(0, 10), std::invalid_argument);
  EXPECT_THROW(Screen::SetResolution(10, 8193), std::invalid_argument);
  EXPECT_EQ(Screen::width(), 20);
}

}  // namespace
}  // namespace hs::testing
