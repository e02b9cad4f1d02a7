#include "platform/ui/ui_draw.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/runtime.h"
#include "platform/render/texture.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

struct Pixel {
  int r, g, b, a;
};

Pixel At(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
  return {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
          static_cast<int>(v & 0xff), static_cast<int>(v >> 24)};
}

template <class Pred>
int Count(cairo_surface_t* s, int x0, int y0, int x1, int y1, Pred pred) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += pred(At(s, x, y)) ? 1 : 0;
  return n;
}

class UiDraw : public ::testing::Test {
 protected:
  void Open(const fs::path& resources) {
    RuntimeOptions options;
    options.resourcesPath = resources;
    options.captureLog = true;
    rt_ = std::make_unique<Runtime>(options);
  }
  void TearDown() override {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    rt_.reset();
  }
  void Surface(int w, int h) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr_ = cairo_create(surface_);
  }
  // The health screen as the launch shows it.
  void ShowHealth() {
    UIConfig::set_defaultFont("SourceHanSansCN-Medium");
    GRoot::inst()->SetContentScaleFactor(1080, 2160);
    UIPackage::AddPackage("UI/Health");
    auto* view = UIPackage::CreateObject("Health", "Health")->asCom();
    GRoot::inst()->AddChild(view);
    view->MakeFullScreen();
    view->Center();
  }

  std::unique_ptr<Runtime> rt_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// Both health packages that ship (the demo's and `hotshell new`'s), drawn at half the design
// resolution: the background fills the screen and both texts show as real glyphs.
TEST_F(UiDraw, HealthScreenShowsItsTextInGlyphs) {
  for (const char* project : {"samples/demo", "samples/new"}) {
    SCOPED_TRACE(project);
    TearDown();
    Open(fs::path(HS_SOURCE_DIR) / project / "Resources");
    Surface(540, 1080);
    ShowHealth();
    DrawUi(rt_->ui(), cr_, 540, 1080);
    EXPECT_FLOAT_EQ(GRoot::inst()->contentScaleFactor(), 0.5f);

    auto background = [](Pixel p) { return p.r == 0x0b && p.g == 0x1a && p.b == 0x2a; };
    EXPECT_TRUE(background(At(surface_, 0, 0)));
    EXPECT_TRUE(background(At(surface_, 539, 1079)));
    EXPECT_EQ(Count(surface_, 0, 0, 540, 360, background), 540 * 360);  // no text up there

    // The title: white glyphs in its line (y 760..840 of the design, 380..420 here).
    auto bright = [](Pixel p) { return p.r > 180 && p.g > 180 && p.b > 180; };
    EXPECT_GT(Count(surface_, 0, 380, 540, 420, bright), 300);
    // The advice: two lines of light glyphs below it (y 900..1100 of the design).
    auto light = [](Pixel p) { return p.r > 120 && p.g > 120; };
    EXPECT_GT(Count(surface_, 45, 450, 495, 475, light), 300);
    EXPECT_GT(Count(surface_, 45, 475, 495, 520, light), 300);

    // One font serves, with no word about it: the project's own, or the system's CJK font with
    // one info line.
    EXPECT_TRUE(rt_->log().Captured(LogLevel::Warning).empty());
    auto info = rt_->log().Captured(LogLevel::Info);
    EXPECT_LE(info.size(), 1u);
    auto& font = rt_->ui().FontFor("SourceHanSansCN-Medium");
    TextStyle style;
    style.face = font.face;
    auto* title = GRoot::inst()->GetChildAt(0)->asCom()->GetChild("title")->asTextField();
    EXPECT_EQ(MissingGlyphs(title->text(), style), 0);
  }
}

TEST_F(UiDraw, GraphsImagesAndColourTagsAtTheContentScale) {
  Open({});
  Surface(200, 400);
  GRoot::inst()->SetContentScaleFactor(100, 200);  // the screen is twice the design
  const std::string desc = R"({"name":"P","resources":{"t":{"file":"tex"}},
    "components":{"C":{"width":100,"height":200,"children":[
      {"type":"graph","name":"box","x":10,"y":10,"width":20,"height":10,"color":"#800000ff"},
      {"type":"image","name":"pic","src":"t","x":50,"y":10,"width":40,"height":20},
      {"type":"graph","name":"hidden","x":0,"y":100,"width":100,"height":100,"color":"#fff",
       "visible":false},
      {"type":"component","name":"nest","x":0,"y":150,"children":[
        {"type":"text","name":"rich","text":"[color=#FF0000]HHHH[/color]","fontSize":20,
         "color":"#00ff00","x":5,"y":5,"width":90,"height":30}]}]}}})";
  auto texture = std::make_shared<Texture2D>("tex", 2, 1);
  texture->SetPixel(0, 0, Color{1, 1, 0, 1});
  texture->SetPixel(1, 0, Color{0, 1, 1, 1});
  texture->Apply();
  UIPackage::AddPackage(std::vector<uint8_t>(desc.begin(), desc.end()), "",
                        [&](const std::string&, const std::string&, const AssetType&,
                            DestroyMethod&) -> std::shared_ptr<Object> { return texture; });
  GRoot::inst()->AddChild(UIPackage::CreateObject("P", "C"));
  DrawUi(rt_->ui(), cr_, 200, 400);

  // The graph at twice its place and size, in its #AARRGGBB colour (half-transparent blue).
  Pixel g = At(surface_, 30, 30);
  EXPECT_EQ(g.b, 0x80);
  EXPECT_EQ(g.a, 0x80);
  EXPECT_EQ(At(surface_, 19, 30).a, 0);
  EXPECT_EQ(At(surface_, 60, 30).a, 0);
  // The image stretched over (100..180, 20..60): yellow on the left, cyan on the right, to the
  // edges.
  Pixel left = At(surface_, 100, 20), right = At(surface_, 179, 59);
  EXPECT_EQ(left.a, 255);
  EXPECT_EQ(right.a, 255);
  EXPECT_EQ(At(surface_, 180, 40).a, 0);
  EXPECT_GT(left.r, 200);
  EXPECT_LT(left.b, 60);
  EXPECT_LT(right.r, 60);
  EXPECT_GT(right.b, 200);
  // The hidden graph draws nothing; the nested text's tagged part is red, not the field's green.
  EXPECT_EQ(Count(surface_, 0, 200, 200, 300, [](Pixel p) { return p.a > 0; }), 0);
  EXPECT_GT(Count(surface_, 0, 300, 200, 400, [](Pixel p) { return p.r > 200 && p.g < 60; }), 50);
  EXPECT_EQ(Count(surface_, 0, 300, 200, 400, [](Pixel p) { return p.g > 200 && p.r < 60; }), 0);
}

// A surface of another size than the root's screen becomes the root's screen.
TEST_F(UiDraw, TheRootFollowsTheSurface) {
  Open({});
  Surface(540, 1080);
  GRoot::inst()->SetContentScaleFactor(1080, 2160);
  DrawUi(rt_->ui(), cr_, 540, 1080);
  EXPECT_EQ(GRoot::inst()->screenWidth(), 540);
  EXPECT_FLOAT_EQ(GRoot::inst()->contentScaleFactor(), 0.5f);
}

}  // namespace
}  // namespace hs
