/*
 * Checks the label text for given frame times, the overlay's style, and how the displayed rate
 * follows the frames played through the test runtime, including a time scale of zero.
 */
#include "services/fps_display.h"

#include <gtest/gtest.h>

#include "platform/core/frame_loop.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

TEST(FpsLabel, TextOfASmoothedFrameTime) {
  struct Case {
    float deltaTime;
    const char* text;
  };
  const Case cases[] = {
      {1.0f / 60, "   60 FPS"}, {1.0f / 30, "   30 FPS"},
      {0.25f, "   4 FPS"},      {2.0f, "   1 FPS"},  // 0.5 rounds away from zero
      {0.0f, "   -- FPS"},      {1e-6f, "   1000000 FPS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deltaTime);
    EXPECT_EQ(FPSDisplay::LabelText(c.deltaTime), c.text);
  }
}

class FpsTest : public hs::testing::RuntimeTest {
 protected:
  FPSDisplay* Add() { return GameObject::Create("Fps")->AddComponent<FPSDisplay>(); }
};

TEST_F(FpsTest, StyleOfTheOverlay) {
  auto* fps = Add();
  EXPECT_EQ(fps->style().fontSize, 25);
  EXPECT_EQ(fps->style().alignment, TextAnchor::UpperLeft);
  EXPECT_EQ(fps->style().normal->textColor, (Color{0, 1, 0, 1}));
}

TEST_F(FpsTest, ConvergesToTheSteadyRateAndHoldsWhilePaused) {
  auto* fps = Add();
  Frames(1);
  EXPECT_EQ(fps->text(), "   600 FPS");  // a tenth of the way from 0 after one frame
  // The gap to the steady value shrinks by a factor of 0.9 a frame: after 31 frames about 4% is
  // left, which reads as 62, and after 201 nothing visible.
  Frames(30);
  EXPECT_NE(fps->text(), "   60 FPS");  // still on the way
  Frames(170);
  EXPECT_EQ(fps->text(), "   60 FPS");
  EXPECT_NEAR(fps->deltaTime, 1.0f / 60, 1e-5);

  player().SetTimeScale(0);
  float held = fps->deltaTime;
  Frames(20, 1.0f / 10);
  EXPECT_EQ(fps->deltaTime, held);
  EXPECT_EQ(fps->text(), "   60 FPS");
  player().SetTimeScale(1);
  Frames(60, 1.0f / 30);
  EXPECT_EQ(fps->text(), "   30 FPS");
}

TEST_F(FpsTest, BeforeAnyFrameIsMeasured) {
  // Scaling time to zero before the component exists keeps its smoothed frame time at 0, the value
  // LabelText shows as dashes.
  player().SetTimeScale(0);
  auto* fps = Add();
  Frames(2);
  EXPECT_EQ(fps->text(), "   -- FPS");
}

}  // namespace
}  // namespace hs
