// The health screen as a person sees it: a screenshot of a run compared with a reference picture
// made once by the same command and checked in (tests/cli/data). The comparison allows what a
// change of font hinting or anti-aliasing moves (glyph edges) and no more; the text areas must
// hold glyph pixels, so a screen without its text cannot pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/runtime.h"
#include "platform/render/image_conversion.h"
#include "platform/render/texture.h"
#include "support/cli_test.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

class HealthScreenPicture : public hs::testing::CliTest {};

std::shared_ptr<hs::Texture2D> Decode(const fs::path& file) {
  auto t = std::make_shared<hs::Texture2D>(1, 1);
  const std::string bytes = hs::testing::ReadFile(file);
  if (!hs::ImageConversion::LoadImage(
          *t, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}))
    return nullptr;
  return t;
}

// Pixels (of the screen, y down) brighter than the background in a band of rows.
int BrightPixels(const hs::Texture2D& t, int top, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < t.width(); ++x)
      if (t.GetPixel(x, t.height() - 1 - y).g > 0.5f) ++n;
  return n;
}

TEST_F(HealthScreenPicture, TheScreenshotMatchesTheReference) {
  hs::Runtime rt;  // the decoder logs through a runtime
  const auto shot = tmp_ / "health.png";
  auto r = Hotshell(
      "run " + Project("health", "AppHotfix = {} function AppHotfix.Main(isOpenGM) end").string() +
      " --data " + (tmp_ / "data").string() +
      " --frame-time 1/60 --frames 3 --screenshot 3:" + shot.string());
  ASSERT_EQ(r.code, 0) << r.err;
  auto got = Decode(shot);
  auto want = Decode(fs::path(HS_SOURCE_DIR) / "tests/cli/data/health_screen_540x1080.png");
  ASSERT_TRUE(got && want);
  ASSERT_EQ(got->width(), want->width());
  ASSERT_EQ(got->height(), want->height());

  long long differing = 0;
  double total = 0;
  for (int y = 0; y < got->height(); ++y)
    for (int x = 0; x < got->width(); ++x) {
      const auto a = got->GetPixel(x, y), b = want->GetPixel(x, y);
      const float d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      total += d;
      if (d > 0.2f) ++differing;
    }
  const double pixels = static_cast<double>(got->width()) * got->height();
  // Glyph edges may move by a pixel; the background, the layout and the text may not change.
  EXPECT_LT(differing / pixels, 0.01) << differing << " pixels differ (saved: " << shot << ")";
  EXPECT_LT(total / pixels, 0.01);

  // The title (design rows 760 to 840, half scale) and the advice (900 to 1100) hold glyphs.
  EXPECT_GT(BrightPixels(*got, 380, 420), 500);
  EXPECT_GT(BrightPixels(*got, 450, 550), 2000);
  EXPECT_EQ(BrightPixels(*got, 0, 360), 0) << "nothing is drawn above the title";
}

}  // namespace
