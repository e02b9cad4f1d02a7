/*
 * Drives the screen capture service against a rendered test player and checks the pixels, sizes
 * and files it produces. A test requests a capture, runs frames by hand, then inspects the texture
 * that the callback stored in a local variable. The result arrives through the callback at the end
 * of a frame, so those locals must outlive the frames that are run. A failing capture does not
 * throw into the test: it leaves a message in Errors() and the callback stays silent.
 */
#include "services/capture_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/render/render_fixture.h"

namespace hs::testing {
namespace {

namespace fs = std::filesystem;

class CaptureTest : public RenderTest {
 protected:
  CaptureManager& M() { return *CaptureManager::Instance(); }
  // Runs frames until the callback ran (or a routine failed).
  bool Wait(const std::shared_ptr<Texture2D>& got) {
    // This also ends on an error, so a true result alone does not mean that a texture arrived.
    return player().RunUntil([&] { return got || !Errors().empty(); }, 200);
  }
};

TEST_F(CaptureTest, CombinePathMakesThePhotoFolder) {
  const std::string folder = rt->persistentDataPath().string() + "/Photoes/";
  EXPECT_EQ(CaptureManager::CombinePath("a", ImageFormat::png), folder + "a.png");
  // CombinePath creates the folder itself, as no capture has run yet.
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(CaptureManager::CombinePath("a", ImageFormat::jpg), folder + "a.jpg");
}

TEST_F(CaptureTest, RectCaptureTakesTheEndOfTheFrameTruncated) {
  MakeCamera();
  auto* sprite = MakeSprite(SolidTexture(2, 2, kRed), {5, 5, 0});
  // Moved during the frame the capture waits for: the capture must see where it ends up.
  struct Mover : Component {
    SpriteRenderer* sprite = nullptr;
    // At {5, 5} the sprite is away from the captured corner, so red pixels there prove that this
    // late move was seen.
    void OnLateFrame() override { sprite->transform().set_position({-9, -9, 0}); }
  };
  std::shared_ptr<Texture2D> got;
  // Truncation turns this into x 0, y 0, width 3, height 2. Rounding would give 1, 1, 4, 3 and
  // fail the checks below.
  M().CaptureRectTex(
      {0.9f, 0.7f, 3.9f, 2.99f}, "", [&](auto t) { got = t; }, TextureFormat::RGB24);
  EXPECT_EQ(got, nullptr);
  GameObject::Create("Mover")->AddComponent<Mover>()->sprite = sprite;
  Frames(1);
  ASSERT_NE(got, nullptr);  // an empty name writes nothing and calls back in that frame
  EXPECT_EQ(got->width(), 3);
  EXPECT_EQ(got->height(), 2);
  EXPECT_EQ(got->format(), TextureFormat::RGB24);
  EXPECT_FALSE(got->mipmap());
  EXPECT_EQ(got->GetPixel(0, 0), kRed);  // screen pixels (0..1, 0..1)
  EXPECT_EQ(got->GetPixel(1, 1), kRed);
  // Column 2 lies just past the two-pixel sprite, so the green background shows.
  EXPECT_EQ(got->GetPixel(2, 0), (Color{0, 1, 0, 1}));
  EXPECT_FALSE(fs::exists(rt->persistentDataPath() / "Photoes"));
}

TEST_F(CaptureTest, TwoCamerasDrawIntoOneTargetInListOrder) {
  Camera* green = MakeCamera({0, 1, 0, 1});
  Camera* blue = MakeCamera({0, 0, 1, 1});
  // The right half of the 8 pixel wide target is columns 4 to 7, so x = 6 tests the overlap and x
  // = 1 lies outside it.
  blue->rect = {0.5f, 0, 0.5f, 1};
  green->depth = 10;  // list order, not depth, decides
  std::shared_ptr<Texture2D> got;
  M().CaptureCameraTex(
      std::vector<Camera*>{green, blue}, {0, 0, 8, 4}, "", [&](auto t) { got = t; },
      TextureFormat::RGBA32);
  ASSERT_TRUE(Wait(got));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->GetPixel(1, 1), (Color{0, 1, 0, 1}));
  EXPECT_EQ(got->GetPixel(6, 1), (Color{0, 0, 1, 1}));
  // A camera still bound to the capture target would go on drawing there instead of to the screen.
  EXPECT_EQ(green->targetTexture(), nullptr);
  EXPECT_EQ(blue->targetTexture(), nullptr);
  EXPECT_EQ(RenderTexture::active(), nullptr);

  // Without the reset, Wait would return at once because of the first texture.
  got.reset();
  M().CaptureCameraTex(
      std::vector<Camera*>{blue, green}, {0, 0, 8, 4}, "", [&](auto t) { got = t; },
      TextureFormat::RGBA32);
  ASSERT_TRUE(Wait(got));
  EXPECT_EQ(got->GetPixel(6, 1), (Color{0, 1, 0, 1}));  // the green camera covers the blue one

  // One camera; a camera destroyed before the end of the frame ends the routine with an error.
  got.reset();
  M().CaptureCameraTex(
      blue, {0, 0, 8, 4}, "", [&](auto t) { got = t; }, TextureFormat::RGBA32);
  // The routine is already waiting for the end of the frame and holds a pointer to this camera.
  Destroy(blue->gameObject());
  Frames(2);
  EXPECT_EQ(got, nullptr);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("destroyed"), std::string::npos) << Errors()[0];
}

TEST_F(CaptureTest, TheFileIsWrittenReplacedBeforeTheCallback) {
  MakeCamera();
  const std::string path = CaptureManager::CombinePath("shot", ImageFormat::png);
  // The temporary stream closes at the end of this statement, so the old text is on disk before
  // the capture starts.
  std::ofstream(path) << "an older picture";
  std::shared_ptr<Texture2D> got;
  uintmax_t sizeAtCallback = 0;
  M().CaptureScreenTex(path, [&](auto t) {
    // Taking the size here and comparing it with the final size shows that the file was complete
    // when the callback ran.
    sizeAtCallback = fs::file_size(path);
    got = t;
  });
  ASSERT_TRUE(Wait(got));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->width(), 20);
  std::ifstream in(path, std::ios::binary);
  char sig[4] = {};
  in.read(sig, 4);
  // A PNG file starts with one non-text byte followed by these three letters, hence the offset of
  // 1.
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  EXPECT_EQ(sizeAtCallback, fs::file_size(path));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(CaptureTest, AWriteErrorStopsTheRoutineWithoutTheCallback) {
  MakeCamera();
  bool called = false;
  M().CaptureScreenTex((rt->persistentDataPath() / "no/such/folder/x.png").string(),
                       [&](auto) { called = true; });
  ASSERT_TRUE(player().RunUntil([&] { return !Errors().empty(); }, 200));
  EXPECT_FALSE(called);
  EXPECT_NE(Errors()[0].find("Unhandled error in a routine"), std::string::npos) << Errors()[0];
  // The extra frames give a late callback the chance to show up.
  Frames(3);
  EXPECT_FALSE(called);
}

TEST_F(CaptureTest, ARectangleBelowOnePixelIsAnError) {
  bool called = false;
  // The width 0.9 truncates to 0, and one empty side is enough to fail even though the height is
  // 10.
  M().CaptureRectTex(
      {0, 0, 0.9f, 10}, "", [&](auto) { called = true; }, TextureFormat::RGBA32);
  Frames(2);
  EXPECT_FALSE(called);
  ASSERT_EQ(Errors().size(), 1u);
}

TEST_F(CaptureTest, TheRoutinesRunWhereTheCallerStartsThem) {
  MakeCamera();
  std::shared_ptr<Texture2D> got;
  auto* holder = GameObject::Create("Holder")->AddComponent<Camera>();
  // The routine is static, so a component on an unrelated object can run it.
  holder->StartCoroutine(CaptureManager::IECaptureScreenTex("", [&](auto t) { got = t; }));
  Frames(1);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->height(), 20);
  EXPECT_EQ(CaptureManager::Instance()->gameObject()->name(), "RootManager");
}

}  // namespace
}  // namespace hs::testing
