#include "platform/render/texture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace hs {

namespace {

uint8_t ToByte(float v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 1) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

float ToFloat(uint8_t b) {
  return b / 255.0f;
}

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
  data_.assign(static_cast<size_t>(width) * height * BytesPerPixel(format), 0);
  ++version_;
}

void Texture2D::CheckReadable(const char* operation) const {
  if (!readable_)
    throw std::runtime_error(std::string("Texture2D.") + operation + ": texture '" + name() +
                             "' is not readable");
}

size_t Texture2D::Offset(int x, int y) const {
  x = std::clamp(x, 0, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  return (static_cast<size_t>(y) * width_ + x) * BytesPerPixel(format_);
}

Color Texture2D::GetPixel(int x, int y) const {
  CheckReadable("GetPixel");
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

void Texture2D::SetPixel(int x, int y, Color c) {
  CheckReadable("SetPixel");
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;  // outside: nothing to change
  uint8_t* p = data_.data() + Offset(x, y);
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

}  // namespace hs
