/*
 * Stores a texture's pixels as packed bytes and converts them to and from float colours. Accessors
 * first check that the texture is readable and that a block lies inside it, then go through Offset
 * and either Read or Write, where the byte order of each format is handled. Writing pixels leaves
 * the version as it was; Apply and Reinitialize raise it, which tells drawing caches to refresh.
 */
#include "platform/render/texture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/render/image_conversion.h"

namespace hs {

namespace {

// Rounds to the nearest of 256 steps, so 0.5 becomes 127.5 and then 128. A byte read through
// ToFloat and written back keeps its value.
uint8_t ToByte(float v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 1) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

float ToFloat(uint8_t b) {
  return b / 255.0f;
}

// Runs before any member is changed, so a refused size or format leaves an existing texture as it
// was. The product is taken in 64 bits. Both limits matter: 16384x4096 is exactly the permitted
// 67108864 pixels, while 16384x16384 passes the side test and fails on the pixel count.
void CheckSize(int width, int height, TextureFormat format) {
  if (width < 1 || height < 1 || width > kMaxTextureSide || height > kMaxTextureSide ||
      int64_t{width} * height > kMaxTexturePixels)
    throw std::invalid_argument("Texture2D: size " + std::to_string(width) + "x" +
                                std::to_string(height) + " is outside 1x1 to " +
                                std::to_string(kMaxTextureSide) + "x" +
                                std::to_string(kMaxTextureSide) + " (at most " +
                                std::to_string(kMaxTexturePixels) + " pixels)");
  if (BytesPerPixel(format) == 0)
    throw std::invalid_argument("Texture2D: unsupported texture format " +
                                std::to_string(static_cast<int>(format)));
}

}  // namespace

int BytesPerPixel(TextureFormat format) {
  switch (format) {
    case TextureFormat::Alpha8:
      return 1;
    case TextureFormat::RGB24:
      return 3;
    case TextureFormat::RGBA32:
    case TextureFormat::ARGB32:
    case TextureFormat::BGRA32:
      return 4;
  }
  // Reached by numbers cast from int that match no enumerator; CheckSize and IsTextureFormat rely
  // on this 0.
  return 0;
}

bool IsTextureFormat(int format) {
  return BytesPerPixel(static_cast<TextureFormat>(format)) != 0;
}

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain)
    : Texture2D(std::string(), width, height, format, mipChain) {}

Texture2D::Texture2D(std::string name, int width, int height, TextureFormat format, bool mipChain)
    : Object(std::move(name)) {
  Reinitialize(width, height, format, mipChain);
}

void Texture2D::Reinitialize(int width, int height, TextureFormat format, bool mipChain) {
  CheckSize(width, height, format);
  width_ = width;
  height_ = height;
  format_ = format;
  mipChain_ = mipChain;
  // Zero bytes read as transparent black in the formats with colour and alpha. RGB24 has no alpha
  // byte, so it reads as opaque black. The buffer may be reallocated, so pointers taken from
  // data() earlier must not be kept.
  data_.assign(static_cast<size_t>(width) * height * BytesPerPixel(format), 0);
  ++version_;
}

// Guards the pixel accessors only; data() and Reinitialize work whatever the flag says.
void Texture2D::CheckReadable(const char* operation) const {
  if (!readable_)
    throw std::runtime_error(std::string("Texture2D.") + operation + ": texture '" + name() +
                             "' is not readable");
}

// Byte position of a pixel, with coordinates clamped to the nearest edge. In a texture 4 wide with
// 4 bytes per pixel, (5, 1) clamps to x = 3 and gives (1 * 4 + 3) * 4 = 28, provided there is a
// second row.
size_t Texture2D::Offset(int x, int y) const {
  x = std::clamp(x, 0, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  return (static_cast<size_t>(y) * width_ + x) * BytesPerPixel(format_);
}

int Texture2D::mipmapCount() const {
  if (!mipChain_) return 1;
  int count = 1;
  // Halves the longer side, rounding down, until it is 1: 256x64 takes 8 halvings and so has 9
  // levels.
  for (int side = std::max(width_, height_); side > 1; side /= 2) ++count;
  return count;
}

void Texture2D::Reinitialize(int width, int height, TextureFormat format,
                             std::vector<uint8_t> pixels) {
  CheckSize(width, height, format);
  // The length must match exactly, because Read and Write index the buffer from width, height and
  // format without checking its size.
  if (pixels.size() != static_cast<size_t>(width) * height * BytesPerPixel(format))
    throw std::invalid_argument("Texture2D: " + std::to_string(pixels.size()) +
                                " pixel bytes do not make a " + std::to_string(width) + "x" +
                                std::to_string(height) + " texture of its format");
  // The mipmap setting is not a parameter here and keeps its earlier value.
  width_ = width;
  height_ = height;
  format_ = format;
  data_ = std::move(pixels);
  ++version_;
}

void Texture2D::CheckBlock(const char* operation, int x, int y, int blockWidth,
                           int blockHeight) const {
  // Comparing with width_ - x, not adding x and blockWidth, avoids integer overflow for huge
  // arguments. An empty block passes, even one starting right at the far edge.
  if (x < 0 || y < 0 || blockWidth < 0 || blockHeight < 0 || blockWidth > width_ - x ||
      blockHeight > height_ - y)
    throw std::invalid_argument(std::string("Texture2D.") + operation + ": block (" +
                                std::to_string(x) + ", " + std::to_string(y) + ", " +
                                std::to_string(blockWidth) + ", " + std::to_string(blockHeight) +
                                ") is not inside the " + std::to_string(width_) + "x" +
                                std::to_string(height_) + " texture");
}

// Does not test readability, which is left to the public callers. Coordinates may lie outside the
// texture since Offset clamps them; GetPixelBilinear depends on that.
Color Texture2D::Read(int x, int y) const {
  const uint8_t* p = data_.data() + Offset(x, y);
  switch (format_) {
    case TextureFormat::Alpha8:
      return {1, 1, 1, ToFloat(p[0])};
    case TextureFormat::RGB24:
      return {ToFloat(p[0]), ToFloat(p[1]), ToFloat(p[2]), 1};
    case TextureFormat::RGBA32:
      return {ToFloat(p[0]), ToFloat(p[1]), ToFloat(p[2]), ToFloat(p[3])};
    case TextureFormat::ARGB32:
      return {ToFloat(p[1]), ToFloat(p[2]), ToFloat(p[3]), ToFloat(p[0])};
    case TextureFormat::BGRA32:
      return {ToFloat(p[2]), ToFloat(p[1]), ToFloat(p[0]), ToFloat(p[3])};
  }
  return {};
}

// `offset` must come from Offset. Channels the format lacks are discarded: Alpha8 keeps only
// alpha, and RGB24 drops it.
void Texture2D::Write(size_t offset, Color c) {
  uint8_t* p = data_.data() + offset;
  const uint8_t r = ToByte(c.r), g = ToByte(c.g), b = ToByte(c.b), a = ToByte(c.a);
  switch (format_) {
    case TextureFormat::Alpha8:
      p[0] = a;
      break;
    case TextureFormat::RGB24:
      p[0] = r, p[1] = g, p[2] = b;
      break;
    case TextureFormat::RGBA32:
      p[0] = r, p[1] = g, p[2] = b, p[3] = a;
      break;
    case TextureFormat::ARGB32:
      p[0] = a, p[1] = r, p[2] = g, p[3] = b;
      break;
    case TextureFormat::BGRA32:
      p[0] = b, p[1] = g, p[2] = r, p[3] = a;
      break;
  }
}

Color Texture2D::GetPixel(int x, int y) const {
  CheckReadable("GetPixel");
  return Read(x, y);
}

void Texture2D::SetPixel(int x, int y, Color c) {
  CheckReadable("SetPixel");
  // Offset would clamp the coordinates, so without this return a write outside would overwrite an
  // edge pixel.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;  // outside: nothing to change
  Write(Offset(x, y), c);
}

std::vector<Color> Texture2D::GetPixels() const {
  return GetPixels(0, 0, width_, height_);
}

std::vector<Color> Texture2D::GetPixels(int x, int y, int blockWidth, int blockHeight) const {
  CheckReadable("GetPixels");
  CheckBlock("GetPixels", x, y, blockWidth, blockHeight);
  std::vector<Color> out;
  out.reserve(static_cast<size_t>(blockWidth) * blockHeight);
  for (int j = 0; j < blockHeight; ++j)
    for (int i = 0; i < blockWidth; ++i) out.push_back(Read(x + i, y + j));
  return out;
}

void Texture2D::SetPixels(std::span<const Color> colors) {
  SetPixels(0, 0, width_, height_, colors);
}

void Texture2D::SetPixels(int x, int y, int blockWidth, int blockHeight,
                          std::span<const Color> colors) {
  CheckReadable("SetPixels");
  CheckBlock("SetPixels", x, y, blockWidth, blockHeight);
  // The loop below advances through the colours without a bounds check, so the count has to be
  // right before the first write.
  if (colors.size() != static_cast<size_t>(blockWidth) * blockHeight)
    throw std::invalid_argument("Texture2D.SetPixels: " + std::to_string(colors.size()) +
                                " colours for a block of " + std::to_string(blockWidth) + "x" +
                                std::to_string(blockHeight) + " pixels");
  const Color* c = colors.data();
  for (int j = 0; j < blockHeight; ++j)
    for (int i = 0; i < blockWidth; ++i) Write(Offset(x + i, y + j), *c++);
}

Color Texture2D::GetPixelBilinear(float u, float v) const {
  CheckReadable("GetPixelBilinear");
  // Pixel centres sit at (i + 0.5) / width; outside the outer centres the edge pixel holds.
  auto axis = [](float t, int size, int& i0, float& frac) {
    t = t > 0 ? std::min(t, 1.0f) : 0.0f;  // NaN reads as 0
    // For size 4, t = 0.5 gives pos 1.5: pixels 1 and 2 are mixed half and half. At t = 0, pos is
    // -0.5 and i0 is -1; Read clamps -1 to 0, so both samples are the edge pixel. At t = 1 the
    // pair is 3 and 4, and 4 clamps to 3.
    const float pos = t * static_cast<float>(size) - 0.5f;
    const float lo = std::floor(pos);
    frac = pos - lo;
    i0 = static_cast<int>(lo);
  };
  int x0, y0;
  float fx, fy;
  axis(u, width_, x0, fx);
  axis(v, height_, y0, fy);
  const Color c00 = Read(x0, y0), c10 = Read(x0 + 1, y0);
  const Color c01 = Read(x0, y0 + 1), c11 = Read(x0 + 1, y0 + 1);
  auto mix = [](float a, float b, float t) { return a + (b - a) * t; };
  auto row = [&](Color a, Color b) {
    return Color{mix(a.r, b.r, fx), mix(a.g, b.g, fx), mix(a.b, b.b, fx), mix(a.a, b.a, fx)};
  };
  // Mixes along x within the lower and the upper row first, then between the two rows along y.
  const Color lo = row(c00, c10), hi = row(c01, c11);
  return {mix(lo.r, hi.r, fy), mix(lo.g, hi.g, fy), mix(lo.b, hi.b, fy), mix(lo.a, hi.a, fy)};
}

namespace {
// Any use of textures links this file, and so the loaders that make them from image files.
const bool kRegistered = (RegisterTextureAssets(), true);
}  // namespace

}  // namespace hs
