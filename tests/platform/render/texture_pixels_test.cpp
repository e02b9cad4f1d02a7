#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/render/texture.h"
#include "platform/render/texture_surface.h"

namespace hs {
namespace {

void ExpectNear(Color got, Color want) {
  EXPECT_NEAR(got.r, want.r, 1e-5f);
  EXPECT_NEAR(got.g, want.g, 1e-5f);
  EXPECT_NEAR(got.b, want.b, 1e-5f);
  EXPECT_NEAR(got.a, want.a, 1e-5f);
}

TEST(TexturePixels, MipmapCountIsTheChainDownToOnePixel) {
  struct Case {
    int w, h;
    bool mip;
    int count;
  } cases[] = {{1, 1, true, 1},   {2, 1, true, 2},      {256, 256, true, 9}, {300, 20, true, 9},
               {255, 3, true, 8}, {256, 256, false, 1}, {16384, 1, true, 15}};
  for (const Case& c : cases)
    EXPECT_EQ(Texture2D(c.w, c.h, TextureFormat::Alpha8, c.mip).mipmapCount(), c.count)
        << c.w << "x" << c.h;
}

TEST(TexturePixels, PixelArraysRunRowByRowFromTheBottom) {
  Texture2D t(3, 2, TextureFormat::RGBA32, false);
  std::vector<Color> colors;
  for (int i = 0; i < 6; ++i) colors.push_back({i / 5.0f, 0, 1, 1});
  t.SetPixels(colors);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.GetPixel(i % 3, i / 3), colors[i]) << i;
  EXPECT_EQ(t.GetPixels(), colors);

  // A block touches only its pixels and reads back in the same order.
  const std::vector<Color> block{{1, 0, 0, 1}, {0, 1, 0, 1}};
  t.SetPixels(1, 1, 2, 1, block);
  EXPECT_EQ(t.GetPixels(1, 1, 2, 1), block);
  EXPECT_EQ(t.GetPixel(0, 1), colors[3]);
  EXPECT_EQ(t.GetPixels(0, 0, 3, 1), std::vector<Color>(colors.begin(), colors.begin() + 3));
  EXPECT_TRUE(t.GetPixels(3, 2, 0, 0).empty()) << "an empty block at the far corner is inside";
}

TEST(TexturePixels, BlocksOutsideOrMiscountedColoursAreRefused) {
  Texture2D t(4, 3);
  struct Block {
    int x, y, w, h;
  } outside[] = {{-1, 0, 1, 1}, {0, -1, 1, 1}, {3, 0, 2, 1},
                 {0, 2, 1, 2},  {0, 0, -1, 1}, {0, 0, 4, 4}};
  for (const Block& b : outside) {
    EXPECT_THROW(t.GetPixels(b.x, b.y, b.w, b.h), std::invalid_argument);
    EXPECT_THROW(t.SetPixels(b.x, b.y, b.w, b.h, std::vector<Color>(1)), std::invalid_argument);
  }
  EXPECT_THROW(t.SetPixels(std::vector<Color>(11)), std::invalid_argument);
  EXPECT_THROW(t.SetPixels(0, 0, 2, 2, std::vector<Color>(5)), std::invalid_argument);
  EXPECT_EQ(t.GetPixels(), std::vector<Color>(12, Color{0, 0, 0, 0})) << "nothing was written";

  t.set_readable(false);
  EXPECT_THROW(t.GetPixels(), std::runtime_error);
  EXPECT_THROW(t.SetPixels(std::vector<Color>(12)), std::runtime_error);
  EXPECT_THROW(t.GetPixelBilinear(0.5f, 0.5f), std::runtime_error);
}

TEST(TexturePixels, BilinearReadsInterpolateBetweenPixelCentresAndClamp) {
  Texture2D t(2, 2, TextureFormat::RGBA32, false);
  t.SetPixel(0, 0, {0, 0, 0, 1});
  t.SetPixel(1, 0, {1, 0, 0, 1});
  t.SetPixel(0, 1, {0, 1, 0, 1});
  t.SetPixel(1, 1, {1, 1, 0, 0});
  struct Case {
    float u, v;
    Color want;
  } cases[] = {
      {0.25f, 0.25f, {0, 0, 0, 1}},          // the centre of pixel (0, 0)
      {0.75f, 0.25f, {1, 0, 0, 1}},          // the centre of pixel (1, 0)
      {0.5f, 0.25f, {0.5f, 0, 0, 1}},        // half way along the bottom row
      {0.375f, 0.25f, {0.25f, 0, 0, 1}},     // a quarter of the way
      {0.5f, 0.5f, {0.5f, 0.5f, 0, 0.75f}},  // all four
      {0, 0, {0, 0, 0, 1}},                  // outside the outer centres: the edge pixel
      {1, 1, {1, 1, 0, 0}},
      {-3, 0.25f, {0, 0, 0, 1}},  // clamped
      {7, 0.75f, {1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.u << ", " << c.v);
    ExpectNear(t.GetPixelBilinear(c.u, c.v), c.want);
  }
}

TEST(TexturePixels, ReinitializingTakesPixelsOfTheExactSizeOnly) {
  Texture2D t(2, 2, TextureFormat::RGBA32, true);
  const uint64_t v = t.version();
  t.Reinitialize(3, 1, TextureFormat::RGB24, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(t.width(), 3);
  EXPECT_EQ(t.format(), TextureFormat::RGB24);
  EXPECT_TRUE(t.mipmap());
  EXPECT_GT(t.version(), v);
  EXPECT_THROW(t.Reinitialize(3, 1, TextureFormat::RGBA32, std::vector<uint8_t>(9)),
               std::invalid_argument);
  EXPECT_EQ(t.format(), TextureFormat::RGB24) << "a refused size changes nothing";
  t.Reinitialize(5, 4);
  EXPECT_EQ(t.data().size(), 60u);
}

// A premultiplied surface copied into every format: un-premultiplied, rows turned (the surface's
// top row is the copy's highest), clipped to both, and nothing outside the copy touched.
TEST(TexturePixels, SurfacesCopyIntoEveryFormat) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
  auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
  const int stride = cairo_image_surface_get_stride(surface) / 4;
  px[0] = 0xFFFF0000;           // top left: opaque red
  px[1] = 0x80400000;           // top right: half-transparent red, premultiplied
  px[stride] = 0x00000000;      // bottom left: transparent
  px[stride + 1] = 0xFF00FF00;  // bottom right: opaque green
  cairo_surface_mark_dirty(surface);
  for (auto format : {TextureFormat::RGBA32, TextureFormat::ARGB32, TextureFormat::BGRA32,
                      TextureFormat::RGB24, TextureFormat::Alpha8}) {
    SCOPED_TRACE(static_cast<int>(format));
    Texture2D t(3, 3, format, false);
    t.SetPixel(0, 0, {0, 0, 1, 1});
    // The 2x2 surface at (1, 1) covers columns 1-2 and rows 1-2 of the 3x3 texture.
    CopySurfaceToTexture(surface, 0, 0, 2, 2, t, 1, 1);
    const bool colour = format != TextureFormat::Alpha8;
    const bool alpha = format != TextureFormat::RGB24;
    auto want = [&](Color c) {
      if (!colour) c.r = c.g = c.b = 1;
      if (!alpha) c.a = 1;
      return c;
    };
    ExpectNear(t.GetPixel(1, 2), want({1, 0, 0, 1}));                        // top left
    ExpectNear(t.GetPixel(2, 2), want({128 / 255.0f, 0, 0, 128 / 255.0f}));  // un-premultiplied
    ExpectNear(t.GetPixel(1, 1), want({0, 0, 0, 0}));
    ExpectNear(t.GetPixel(2, 1), want({0, 1, 0, 1}));
    ExpectNear(t.GetPixel(0, 0), want({0, 0, 1, 1}));  // outside the copy: as it was
    // At (2, -1) only the surface's top left lands, on (2, 0).
    CopySurfaceToTexture(surface, 0, 0, 2, 2, t, 2, -1);
    ExpectNear(t.GetPixel(2, 0), want({1, 0, 0, 1}));
    ExpectNear(t.GetPixel(1, 0), want({0, 0, 0, 0}));
  }
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace hs
