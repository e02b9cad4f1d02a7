/*
 * Checks that labels recorded in a component's OnDrawGui come out as pixels. A test puts a
 * callback into GuiDrawer, Frames runs the passes that call it, and Green paints what is recorded
 * onto a small cairo surface and counts pixels of the text colour. Green runs no frame itself, so
 * a changed callback shows after the next Frames call.
 */
#include "platform/render/gui.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/render/surface_probe.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

using testing::Pixel;

class GuiDrawer : public Component {
 public:
  std::function<void()> draw;
  void OnDrawGui() override {
    if (draw) draw();
  }
};

class GuiTest : public hs::testing::RuntimeTest {
 protected:
  GuiTest() {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 120);
    cr_ = cairo_create(surface_);
    drawer_ = GameObject::Create("Gui")->AddComponent<GuiDrawer>();
  }
  ~GuiTest() override {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  // The surface is wiped first, or text from an earlier call would be counted again. The operator
  // must go back to OVER, since cr_ keeps CLEAR and the labels would then erase instead of draw.
  int Green() {
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    DrawGuiLabels(cr_, 320, 120);
    return testing::CountPixels(surface_, 0, 0, 320, 120, [](Pixel p) {
      return p.a > 128 && p.g > 128 && p.r < 60 && p.b < 60;
    });
  }

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  GuiDrawer* drawer_ = nullptr;
};

TEST_F(GuiTest, LabelsOfTheLatestPassDrawAndOnlyThose) {
  GUIStyle style;
  style.fontSize = 25;
  style.normal->textColor = Color{0, 1, 0, 1};
  drawer_->draw = [&] { gui::Label(Rect{0, 10, 300, 24}, "   60 FPS", style); };

  gui::Label(Rect{0, 0, 100, 20}, "outside the pass", style);  // refused, as engines do
  EXPECT_EQ(gui::LabelCount(), 0u);
  EXPECT_EQ(Green(), 0);

  Frames(1);
  EXPECT_EQ(gui::LabelCount(), 1u);
  EXPECT_GT(Green(), 50);
  Frames(3);  // recorded anew each pass, not piled up
  EXPECT_EQ(gui::LabelCount(), 1u);

  // A pass that records nothing leaves nothing to draw.
  drawer_->draw = nullptr;
  Frames(1);
  EXPECT_EQ(gui::LabelCount(), 0u);
  EXPECT_EQ(Green(), 0);
}

TEST_F(GuiTest, LabelsDrawInTheirRectangleWithTheirAlignment) {
  GUIStyle style;
  style.fontSize = 20;
  style.normal->textColor = Color{0, 1, 0, 1};
  style.alignment = TextAnchor::UpperRight;
  drawer_->draw = [&] { gui::Label(Rect{20, 40, 280, 40}, "right", style); };
  Frames(1);
  ASSERT_GT(Green(), 20);
  // Reads what Green has just painted, so that call must come first. The rectangle spans x 20 to
  // 300 with its middle at 160, which centred text would straddle.
  testing::Box b = testing::BoundsOf(surface_, [](Pixel p) { return p.a > 128; });
  EXPECT_GT(b.x0, 160);  // pushed to the right edge of the rectangle
  EXPECT_LE(b.x1, 301);
  EXPECT_GE(b.y0, 40);
  EXPECT_LT(b.y1, 80);
}

}  // namespace
}  // namespace hs
