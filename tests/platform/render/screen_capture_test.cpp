/*
 * Captures the rendered screen to PNG files and to textures, and checks the size and pixels that
 * come out. File captures are requested while the player runs and finish on worker threads, so the
 * tests keep running frames until a file's header shows the expected width or an error is logged.
 * Texture captures return their pixels directly, so they are read right after a rendered frame.
 */
#include "platform/render/screen_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "render_fixture.h"

namespace hs::testing {
namespace {

// Width and height from a PNG file's header, or (0, 0) for anything else.
std::pair<int, int> PngSize(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  // The signature and the first chunk's length and type take bytes 0 to 15, then width and height
  // follow, big-endian, at 16 and 20: hence at least 24 bytes. A file that does not exist yet
  // reads as empty and also gives (0, 0), which lets callers poll.
  if (b.size() < 24 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return {0, 0};
  auto be = [&](int at) { return b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; };
  return {be(16), be(20)};
}

TEST_F(RenderTest, ScreenshotIsWrittenAfterTheFrameAtItsSuperSize) {
  MakeCamera();
  MakeSprite(SolidTexture(4, 4, kRed), {0, 0, 0});
  const auto dir = rt->persistentDataPath();
  std::ofstream(dir / "old.png") << "old";
  struct Shooter : Component {
    void OnFrame() override {
      // Waiting for the workers may take many frames; only the first asks for captures.
      if (shots++ == 0) {
        ScreenCapture::CaptureScreenshot("shot.png");
        ScreenCapture::CaptureScreenshot("old.png", 2);  // replaces it
      }
    }
    int shots = 0;
  };
  GameObject::Create("Shooter")->AddComponent<Shooter>();
  EXPECT_EQ(Renderer::Current().framesRendered(), 0);
  // The two are written on workers, in either order.
  ASSERT_TRUE(player().RunUntil([&] {
    return PngSize(dir / "old.png").first == 40 && PngSize(dir / "shot.png").first == 20;
  }));
  EXPECT_EQ(PngSize(dir / "shot.png"), (std::pair{20, 20}));
  EXPECT_EQ(PngSize(dir / "old.png"), (std::pair{40, 40}));
  EXPECT_FALSE(std::filesystem::exists(dir / "old.png.part"));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(RenderTest, ScreenshotFailuresAndBounds) {
  ScreenCapture::CaptureScreenshot("missing/folder/shot.png");
  ASSERT_TRUE(player().RunUntil([&] { return !Errors().empty(); }));
  EXPECT_NE(Errors()[0].find("ScreenCapture.CaptureScreenshot: cannot write"), std::string::npos)
      << Errors()[0];
  EXPECT_THROW(ScreenCapture::CaptureScreenshot(""), std::invalid_argument);
  EXPECT_THROW(ScreenCapture::CaptureScreenshot("a.png", -1), std::invalid_argument);
  EXPECT_THROW(ScreenCapture::CaptureScreenshot("a.png", 9), std::invalid_argument);
  Screen::SetResolution(4000, 4000);
  // The factor 5 would need 4000 * 5 = 20000 pixels a side.
  EXPECT_THROW(ScreenCapture::CaptureScreenshotAsTexture(5), std::invalid_argument);
}

TEST_F(RenderTest, ScreenshotAsTextureHoldsTheScreen) {
  MakeCamera();
  MakeSprite(SolidTexture(4, 4, kRed), {-8, -8, 0});
  Frames(1);
  auto t = ScreenCapture::CaptureScreenshotAsTexture(0);
  ASSERT_EQ(t->width(), 20);
  EXPECT_EQ(t->format(), TextureFormat::RGBA32);
  EXPECT_EQ(t->GetPixel(0, 0), kRed);  // rows from the bottom, as the screen's
  EXPECT_EQ(t->GetPixel(19, 19), (Color{0, 1, 0, 1}));
  auto big = ScreenCapture::CaptureScreenshotAsTexture(3);
  ASSERT_EQ(big->width(), 60);
  // At factor 3, pixel 10 falls in screen pixel 3 and pixel 13 in screen pixel 4, on either side
  // of the sprite's edge.
  EXPECT_EQ(big->GetPixel(10, 10), kRed);
  EXPECT_EQ(big->GetPixel(13, 13), (Color{0, 1, 0, 1}));
}

}  // namespace
}  // namespace hs::testing
