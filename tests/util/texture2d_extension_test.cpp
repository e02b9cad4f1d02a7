/*
 * Tests cropping a texture to its non-blank pixels and scaling it to a given size. The expected
 * pixels come from the source texture itself: a crop must equal the matching source rectangle, and
 * a scaled pixel must equal a bilinear sample of the source. Errors show in two ways, which the
 * tests keep apart: ClipBlank returns null, while ScaleTexture throws.
 */
#include "util/texture2d_extension.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/render/image_conversion.h"
#include "support/runtime_fixture.h"

namespace hs {
namespace {

class Texture2DExtensionTest : public testing::RuntimeTest {};

// A transparent texture with opaque pixels in the columns x0..x1 and rows y0..y1.
std::shared_ptr<Texture2D> WithOpaqueBlock(int w, int h, int x0, int x1, int y0, int y1) {
  auto t = std::make_shared<Texture2D>(w, h, TextureFormat::RGBA32, false);
  // Both bounds are inclusive. Red follows x and green follows y, so a crop that is off by one
  // column or row has different pixels and fails the comparison.
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) t->SetPixel(x, y, {x / 10.0f, y / 10.0f, 0.5f, 1});
  return t;
}

TEST_F(Texture2DExtensionTest, ClipBlankCropsToTheNonBlankPixels) {
  struct Case {
    const char* what;
    std::shared_ptr<Texture2D> source;
    // The expected crop in source pixels: columns 2-5 and rows 3-4 give left 2, bottom 3, width 5
    // - 2 + 1 = 4 and height 2.
    int left, bottom, width, height;
  } cases[] = {
      {"the 10 x 10 with columns 2-5, rows 3-4", WithOpaqueBlock(10, 10, 2, 5, 3, 4), 2, 3, 4, 2},
      {"one pixel in a corner", WithOpaqueBlock(7, 5, 6, 6, 4, 4), 6, 4, 1, 1},
      {"already tight", WithOpaqueBlock(3, 2, 0, 2, 0, 1), 0, 0, 3, 2},
      {"fully transparent: the whole texture", std::make_shared<Texture2D>(6, 3), 0, 0, 6, 3},
      {"no alpha channel: nothing is blank",
       std::make_shared<Texture2D>(4, 4, TextureFormat::RGB24), 0, 0, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = Texture2DExtension::ClipBlank(c.source.get());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), c.width);
    EXPECT_EQ(out->height(), c.height);
    EXPECT_EQ(out->format(), TextureFormat::ARGB32);
    EXPECT_FALSE(out->mipmap());
    EXPECT_EQ(out->GetPixels(), c.source->GetPixels(c.left, c.bottom, c.width, c.height));
  }
}

TEST_F(Texture2DExtensionTest, ClipBlankCountsAlphaAboveTheThresholdOnly) {
  Texture2D t(5, 5, TextureFormat::RGBA32, false);
  t.SetPixel(1, 1, {0, 0, 0, 1 / 255.0f});  // the faintest alpha a byte holds
  auto out = Texture2DExtension::ClipBlank(&t);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 1);
  EXPECT_EQ(out->height(), 1);
}

TEST_F(Texture2DExtensionTest, ClipBlankGivesNoneOnAnyError) {
  Texture2D unreadable(4, 4);
  unreadable.set_readable(false);
  EXPECT_EQ(Texture2DExtension::ClipBlank(&unreadable), nullptr);
  EXPECT_EQ(Texture2DExtension::ClipBlank(nullptr), nullptr);
  const std::vector<uint8_t> junk{1, 2, 3};
  EXPECT_EQ(Texture2DExtension::ClipBlank(junk, 4, 4), nullptr) << "bytes that do not decode";
  const auto png = ImageConversion::EncodeToPNG(Texture2D(2, 2));
  // The bytes are a valid PNG here, so the width of 0 is what leads to null.
  EXPECT_EQ(Texture2DExtension::ClipBlank(png, 0, 4), nullptr) << "a size no texture has";
}

TEST_F(Texture2DExtensionTest, ClipBlankOfBytesDecodesAtTheImageSize) {
  auto source = WithOpaqueBlock(10, 10, 2, 5, 3, 4);
  // A 1 x 1 texture could not hold the 4 x 2 block, so the result shows that the image's own size
  // replaces the one passed in.
  auto out = Texture2DExtension::ClipBlank(ImageConversion::EncodeToPNG(*source), 1, 1);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 4);
  EXPECT_EQ(out->height(), 2);
  EXPECT_EQ(out->GetPixels(), source->GetPixels(2, 3, 4, 2));
}

TEST_F(Texture2DExtensionTest, ScaleTextureSamplesAtXOverTargetWidth) {
  Texture2D source(4, 2, TextureFormat::RGB24, false);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) source.SetPixel(x, y, {x / 3.0f, float(y), 0, 1});
  auto out = Texture2DExtension::ScaleTexture(&source, 8, 3);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), 8);
  EXPECT_EQ(out->height(), 3);
  EXPECT_EQ(out->format(), TextureFormat::RGB24);
  EXPECT_FALSE(out->mipmap());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) {
      Color want = source.GetPixelBilinear(x / 8.0f, y / 3.0f);
      // The output holds 8 bits a channel while the sample is an unrounded float, so the sample
      // goes through a texture of the same format before the exact comparison.
      Texture2D exact(1, 1, TextureFormat::RGB24);  // the same colour as the output stores it
      exact.SetPixel(0, 0, want);
      EXPECT_EQ(out->GetPixel(x, y), exact.GetPixel(0, 0)) << x << ", " << y;
    }
  // Column 0 samples u = 0, the left edge; column 4 samples u = 0.5, between source pixels 1, 2.
  EXPECT_EQ(out->GetPixel(0, 0).r, 0);
  // Red is 1/3 in source pixel 1 and 2/3 in pixel 2, so halfway it is 0.5, which a byte can hold
  // only to within one step.
  EXPECT_NEAR(out->GetPixel(4, 0).r, 0.5f, 1 / 255.0f);

  Texture2D unreadable(2, 2);
  unreadable.set_readable(false);
  EXPECT_THROW(Texture2DExtension::ScaleTexture(&unreadable, 4, 4), std::runtime_error);
  EXPECT_THROW(Texture2DExtension::ScaleTexture(nullptr, 4, 4), std::invalid_argument);
  EXPECT_THROW(Texture2DExtension::ScaleTexture(&source, 0, 4), std::invalid_argument);
}

}  // namespace
}  // namespace hs
