/*
 * Crops transparent borders from textures and resamples textures to another size. The byte
 * overload of ClipBlank decodes into a local texture and hands it to the pointer overload, which
 * finds the bounding rectangle of the non-blank pixels and copies it into a new texture. Both
 * ClipBlank overloads turn a standard exception into a logged warning and a null result, while
 * ScaleTexture lets its exceptions reach the caller.
 */
#include "util/texture2d_extension.h"

#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

#include "platform/core/log.h"
#include "platform/render/image_conversion.h"

namespace hs {

std::shared_ptr<Texture2D> Texture2DExtension::ClipBlank(std::span<const uint8_t> bytes, int w,
                                                         int h) {
  try {
    Texture2D texture(w, h, TextureFormat::ARGB32, false);
    // LoadImage has logged why; cropping the untouched blank texture would hide the failure.
    if (!ImageConversion::LoadImage(texture, bytes)) return nullptr;
    // The local texture ends with this block; the crop copies the pixels it keeps into a texture
    // of its own.
    return ClipBlank(&texture);
  } catch (const std::exception& e) {
    Log::LogWarning(std::string("Texture2DExtension.ClipBlank: ") + e.what());
    return nullptr;
  }
}

std::shared_ptr<Texture2D> Texture2DExtension::ClipBlank(const Texture2D* orgin) {
  try {
    if (!orgin) throw std::invalid_argument("the texture is null");
    const int width = orgin->width(), height = orgin->height();
    const std::vector<Color> pixels = orgin->GetPixels();
    // The first non-blank column from the left and from the right, the first row from the bottom
    // and from the top: the bounds of the non-blank pixels.
    int left = width, right = -1, bottom = height, top = -1;
    // Pixel (x, y) sits at y * width + x; the cast to size_t widens the product before it can
    // overflow an int.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (std::fabs(pixels[static_cast<size_t>(y) * width + x].a) > kBlankAlpha) {
          left = std::min(left, x);
          right = std::max(right, x);
          bottom = std::min(bottom, y);
          top = std::max(top, y);
        }
    // right is still -1 only when no pixel passed the test. Without this reset an 8-pixel-wide
    // blank image would get the width -1 - 8 + 1 = -8.
    if (right < 0) left = 0, bottom = 0, right = width - 1, top = height - 1;
    // Both bounds are inclusive: columns 2 to 5 make a width of 4.
    const int w = right - left + 1, h = top - bottom + 1;
    auto out = std::make_shared<Texture2D>(w, h, TextureFormat::ARGB32, false);
    out->SetPixels(orgin->GetPixels(left, bottom, w, h));
    out->Apply();
    return out;
  } catch (const std::exception& e) {
    Log::LogWarning(std::string("Texture2DExtension.ClipBlank: ") + e.what());
    return nullptr;
  }
}

std::shared_ptr<Texture2D> Texture2DExtension::ScaleTexture(const Texture2D* source,
                                                            int targetWidth, int targetHeight) {
  if (!source) throw std::invalid_argument("Texture2DExtension.ScaleTexture: the source is null");
  auto out = std::make_shared<Texture2D>(targetWidth, targetHeight, source->format(), false);
  std::vector<Color> pixels;
  pixels.reserve(static_cast<size_t>(targetWidth) * targetHeight);
  // Sample positions start at 0 and stay below 1: a target width of 4 reads at 0, 0.25, 0.5 and
  // 0.75.
  for (int y = 0; y < targetHeight; ++y)
    for (int x = 0; x < targetWidth; ++x)
      pixels.push_back(source->GetPixelBilinear(static_cast<float>(x) / targetWidth,
                                                static_cast<float>(y) / targetHeight));
  out->SetPixels(pixels);
  out->Apply();
  return out;
}

}  // namespace hs
