/*
 * Runs the PNG and JPEG conversion of textures, partly against files made or read by libpng and
 * TurboJPEG directly, so that a mistake shared by encoder and decoder cannot cancel out. Helpers
 * build textures, valid files and files with altered headers; the tests convert them and compare
 * pixels, formats and logged errors. Row order matters throughout: textures keep the bottom row
 * first, the files the top row first. A successful load replaces the texture's size and format,
 * while a refused one must leave it as it was.
 */
#include "platform/render/image_conversion.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/runtime_fixture.h"

namespace hs {
namespace {

using Bytes = std::vector<uint8_t>;

class ImageConversionTest : public testing::RuntimeTest {};

// A texture whose every pixel differs, so a flipped, shifted or swizzled decode shows.
std::unique_ptr<Texture2D> Pattern(int w, int h, TextureFormat format) {
  // Red and green rise with x and y, while blue and alpha cycle through 7 and 5 steps: pixel (1,
  // 2) gets blue 3/6 and alpha 0.
  auto t = std::make_unique<Texture2D>(w, h, format, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      t->SetPixel(x, y, {x / float(w), y / float(h), (x + y) % 7 / 6.0f, (x * 3 + y) % 5 / 4.0f});
  return t;
}

// A PNG written by libpng's simplified API, independent of the code under test.
Bytes SimplePng(uint32_t w, uint32_t h, uint32_t format, const void* pixels,
                const void* colormap = nullptr, uint32_t colormapEntries = 0) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = format;
  image.colormap_entries = colormapEntries;
  png_alloc_size_t size = 0;
  // This macro takes image and size themselves, not pointers, and just measures; the second call
  // writes into a buffer of that length. Row stride 0 means tightly packed rows.
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels, 0, colormap));
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap));
  out.resize(size);
  return out;
}

// Top-down 8-bit RGBA rows of a PNG, read by libpng's simplified API.
Bytes ReadPngRgba(const Bytes& png, uint32_t* w, uint32_t* h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  // Set between the two calls, because the begin call fills in the file's own format. The buffer
  // size follows from it: 5 x 3 pixels take 60 bytes.
  image.format = PNG_FORMAT_RGBA;
  Bytes rows(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, rows.data(), 0, nullptr));
  *w = image.width;
  *h = image.height;
  return rows;
}

// A JPEG from rows given top row first, made by TurboJPEG directly.
Bytes TopDownJpeg(int w, int h, const std::function<uint8_t(int x, int row)>& value) {
  Bytes rgb(size_t(w) * h * 3);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) rgb[(size_t(r) * w + x) * 3 + c] = value(x, r);
  tjhandle tj = tjInitCompress();
  // With a null buffer tjCompress2 allocates one itself, so the bytes are copied out before tjFree
  // releases it.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_444, 95, 0), 0);
  Bytes jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

// CRC-32 as PNG uses it, one bit at a time. The mask 0 - (c & 1) is all ones when the low bit is
// set and zero otherwise, so the polynomial is applied without a branch. No bytes give 0.
uint32_t Crc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Overwrites four bytes, highest first, as PNG stores its integers: 258 becomes 0, 0, 1, 2. The
// buffer must already reach at + 4.
void PutBE(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// A PNG whose header claims w x h; its CRC is valid, so only the size can refuse it.
Bytes PngClaiming(uint32_t w, uint32_t h) {
  Bytes png = ImageConversion::EncodeToPNG(Texture2D(1, 1));
  // Width starts at 16, after the 8-byte signature, the chunk length and the type; height follows
  // at 20. The header data ends at 29, where its CRC sits.
  PutBE(png, 16, w);
  PutBE(png, 20, h);
  PutBE(png, 29, Crc(png.data() + 12, 17));  // over "IHDR" and its 13 bytes
  return png;
}

// A JPEG whose frame header claims w x h.
Bytes JpegClaiming(uint16_t w, uint16_t h) {
  Bytes jpeg = TopDownJpeg(8, 8, [](int, int) { return 100; });
  // Starts after the two-byte start marker and looks for the baseline frame header, FF C0. Its
  // length and precision take three bytes, then height comes before width: 60000 x 2 writes 00 02
  // EA 60 from i + 5. The loop bound keeps i + 8 inside the file.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = uint8_t(h >> 8), jpeg[i + 6] = uint8_t(h);
      jpeg[i + 7] = uint8_t(w >> 8), jpeg[i + 8] = uint8_t(w);
      return jpeg;
    }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

TEST_F(ImageConversionTest, PngRoundTripKeepsEveryPixelOfEachFormat) {
  for (TextureFormat f : {TextureFormat::RGBA32, TextureFormat::ARGB32, TextureFormat::BGRA32,
                          TextureFormat::RGB24, TextureFormat::Alpha8}) {
    SCOPED_TRACE(static_cast<int>(f));
    auto source = Pattern(13, 7, f);
    Texture2D loaded(2, 2, TextureFormat::RGBA32, true);
    ASSERT_TRUE(ImageConversion::LoadImage(loaded, ImageConversion::EncodeToPNG(*source, 9)));
    EXPECT_EQ(loaded.width(), 13);
    EXPECT_EQ(loaded.height(), 7);
    EXPECT_EQ(loaded.format(), TextureFormat::ARGB32);
    EXPECT_TRUE(loaded.mipmap()) << "the mipmap flag stays";
    // Compared with what the source reads back, not with the colours given to SetPixel, so
    // rounding on storage does not count. PNG is lossless, hence exact equality.
    EXPECT_EQ(loaded.GetPixels(), source->GetPixels());
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ImageConversionTest, PngFilesStoreTheTopRowFirst) {
  auto t = Pattern(5, 3, TextureFormat::RGBA32);
  uint32_t w = 0, h = 0;
  Bytes rows = ReadPngRgba(ImageConversion::EncodeToPNG(*t), &w, &h);
  ASSERT_EQ(w, 5u);
  ASSERT_EQ(h, 3u);
  // A row is 5 pixels of 4 bytes. File row 0 must equal texture row 2, bytes 40 to 59.
  for (int row = 0; row < 3; ++row)
    EXPECT_TRUE(std::equal(rows.begin() + row * 20, rows.begin() + row * 20 + 20,
                           t->data().begin() + (2 - row) * 20))
        << "file row " << row;
}

TEST_F(ImageConversionTest, PngColourTypesDecodeToArgb) {
  const uint8_t gray[] = {0, 128, 255, 7};
  const uint8_t grayAlpha[] = {10, 0, 200, 255};
  // 32896 is 128 * 257, so it scales to exactly 128 in 8 bits; the expected value has no gamma
  // applied.
  const uint16_t deep[] = {65535, 0, 32896, 65535};  // one RGBA pixel, 16 bits a channel
  const uint8_t indices[] = {1, 0};
  const uint8_t palette[] = {255, 0, 0, 255, 0, 0, 255, 64};  // RGBA entries: opaque red, blue
  struct Case {
    const char* what;
    Bytes png;
    std::vector<Color32> expected;  // bottom row first
  } cases[] = {
      {"gray, 2 x 2",
       SimplePng(2, 2, PNG_FORMAT_GRAY, gray),
       {{255, 255, 255, 255}, {7, 7, 7, 255}, {0, 0, 0, 255}, {128, 128, 128, 255}}},
      {"gray and alpha",
       SimplePng(2, 1, PNG_FORMAT_GA, grayAlpha),
       {{10, 10, 10, 0}, {200, 200, 200, 255}}},
      {"16 bits a channel",
       SimplePng(1, 1, PNG_FORMAT_LINEAR_RGB_ALPHA, deep),
       {{255, 0, 128, 255}}},
      {"palette with transparency",
       SimplePng(2, 1, PNG_FORMAT_RGBA_COLORMAP, indices, palette, 2),
       {{0, 0, 255, 64}, {255, 0, 0, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedImage image = ImageConversion::Decode(c.png);
    ASSERT_EQ(image.format, TextureFormat::ARGB32);
    ASSERT_EQ(image.pixels.size(), c.expected.size() * 4);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      // Decoded bytes run alpha, red, green, blue, so p[0] goes last in the Color32.
      const uint8_t* p = image.pixels.data() + i * 4;
      const Color32 e = c.expected[i];
      EXPECT_EQ((Color32{p[1], p[2], p[3], p[0]}), e) << "pixel " << i;
    }
  }
}

TEST_F(ImageConversionTest, JpegRoundTripIsCloseAndUpright) {
  Texture2D source(32, 16, TextureFormat::RGB24, false);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) source.SetPixel(x, y, {x / 31.0f, y / 15.0f, 0.5f, 1});
  Bytes jpeg = ImageConversion::EncodeToJPG(source, 95);
  Texture2D loaded(1, 1);
  ASSERT_TRUE(ImageConversion::LoadImage(loaded, jpeg));
  EXPECT_EQ(loaded.format(), TextureFormat::RGB24);
  ASSERT_EQ(loaded.width(), 32);
  ASSERT_EQ(loaded.height(), 16);
  int worst = 0;
  // Both textures hold RGB24 rows in the same order, so raw bytes compare directly. JPEG is lossy,
  // hence the tolerance of 12; an upside-down decode would miss by about 255 in green, which runs
  // from 0 to 1 over the height.
  for (size_t i = 0; i < source.data().size(); ++i)
    worst = std::max(worst, std::abs(int(source.data()[i]) - int(loaded.data()[i])));
  EXPECT_LE(worst, 12);
  EXPECT_LT(ImageConversion::EncodeToJPG(source, 10).size(), jpeg.size()) << "quality is used";

  // A file made elsewhere, top row white: that is the texture's highest row.
  Texture2D other(1, 1);
  ASSERT_TRUE(ImageConversion::LoadImage(
      other, TopDownJpeg(8, 8, [](int, int row) { return row < 4 ? 255 : 0; })));
  EXPECT_GT(other.GetPixel(3, 7).r, 0.9f);
  EXPECT_LT(other.GetPixel(3, 0).r, 0.1f);
}

TEST_F(ImageConversionTest, DamagedOrOversizedFilesLeaveTheTextureAndLogOneError) {
  const Bytes png = ImageConversion::EncodeToPNG(*Pattern(40, 30, TextureFormat::RGBA32));
  const Bytes jpeg = ImageConversion::EncodeToJPG(*Pattern(40, 30, TextureFormat::RGB24));
  auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); };
  // Works on a copy, so the good file serves the later cases. At 18 the changed byte belongs to
  // the width, and the header's CRC no longer matches.
  auto flip = [](Bytes b, size_t at) {
    b[at] ^= 0x5A;
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    // Text the single error must contain. "texture bounds" pins the refusal to the size limit,
    // while "PNG" or "JPEG" leaves open which check refused the file.
    const char* mention;
  } cases[] = {
      {"empty", {}, "not a PNG or JPEG"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PNG or JPEG"},
      {"PNG signature only", cut(png, 8), "PNG"},
      {"PNG cut in its header", cut(png, 20), "PNG"},
      {"PNG cut in its pixels", cut(png, png.size() / 2), "PNG"},
      {"PNG without its last byte", cut(png, png.size() - 1), "PNG"},
      {"PNG header damaged", flip(png, 18), "PNG"},
      {"PNG pixels damaged", flip(png, png.size() / 2), "PNG"},
      {"PNG wider than a texture", PngClaiming(kMaxTextureSide + 1, 4), "PNG"},
      {"PNG of too many pixels", PngClaiming(kMaxTextureSide, kMaxTextureSide), "texture bounds"},
      {"PNG of 4 Gi pixels", PngClaiming(0x7FFFFFFF, 0x7FFFFFFF), "PNG"},
      {"JPEG start only", cut(jpeg, 3), "JPEG"},
      {"JPEG cut in half", cut(jpeg, jpeg.size() / 2), "JPEG"},
      {"JPEG of too many pixels", JpegClaiming(kMaxTextureSide, 4097), "texture bounds"},
      {"JPEG wider than a texture", JpegClaiming(60000, 2), "texture bounds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = Pattern(3, 2, TextureFormat::BGRA32);
    const Bytes before = t->data();
    const uint64_t version = t->version();
    // Errors of the case before would otherwise spoil the count of exactly one.
    log().ClearCapture();
    EXPECT_FALSE(ImageConversion::LoadImage(*t, c.bytes));
    EXPECT_EQ(t->width(), 3);
    EXPECT_EQ(t->height(), 2);
    EXPECT_EQ(t->format(), TextureFormat::BGRA32);
    EXPECT_EQ(t->data(), before);
    EXPECT_EQ(t->version(), version);
    auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("LoadImage"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.mention), std::string::npos) << errors[0];
  }
}

TEST_F(ImageConversionTest, UnreadableTexturesAreNotEncoded) {
  Texture2D t(4, 4);
  // The inner encode runs first, while t is still readable; the last argument then makes the load
  // leave it unreadable. Encoding reports this by throwing, unlike a failed load, which returns
  // false and logs.
  ASSERT_TRUE(ImageConversion::LoadImage(t, ImageConversion::EncodeToPNG(t), true));
  EXPECT_FALSE(t.isReadable());
  EXPECT_THROW(ImageConversion::EncodeToPNG(t), std::runtime_error);
  EXPECT_THROW(ImageConversion::EncodeToJPG(t), std::runtime_error);
}

}  // namespace
}  // namespace hs
