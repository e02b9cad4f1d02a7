#include "platform/render/read_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "platform/render/render_texture.h"
#include "platform/render/renderer.h"
#include "platform/render/texture_surface.h"

namespace hs {

namespace {

// Truncated toward zero as engines do, and kept in int's range.
int Whole(float v) {
  constexpr float lim = static_cast<float>(std::numeric_limits<int>::max() / 2);
  return static_cast<int>(std::clamp(v, -lim, lim));
}

}  // namespace

void ReadPixelsFrom(cairo_surface_t* surface, Texture2D& texture, Rect source, int destX,
                    int destY) {
  if (!texture.isReadable()) throw std::invalid_argument("ReadPixels: the texture is not readable");
  if (!std::isfinite(source.x) || !std::isfinite(source.y) || !std::isfinite(source.width) ||
      !std::isfinite(source.height))
    throw std::invalid_argument("ReadPixels: the rectangle must be finite");
  // The part inside the surface, so that the copy's work follows what is there to copy.
  const int64_t sw = cairo_image_surface_get_width(surface);
  const int64_t sh = cairo_image_surface_get_height(surface);
  const int64_t x = Whole(source.x), y = Whole(source.y);
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + Whole(source.width), sw);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + Whole(source.height), sh);
  if (x1 <= x0 || y1 <= y0) return;
  const int64_t dx = destX + (x0 - x), dy = destY + (y0 - y);
  if (dx >= texture.width() || dy >= texture.height() || dx + (x1 - x0) <= 0 || dy + (y1 - y0) <= 0)
    return;
  // The surface's rows run down from the top: the rectangle's top row is sh - y1.
  CopySurfaceToTexture(surface, static_cast<int>(x0), static_cast<int>(sh - y1),
                       static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), texture,
                       static_cast<int>(dx), static_cast<int>(dy));
}

void ReadPixels(Texture2D& texture, Rect source, int destX, int destY) {
  RenderTexture* target = RenderTexture::active();
  ReadPixelsFrom(target ? target->surface() : Renderer::Current().ScreenFrame(), texture, source,
                 destX, destY);
}

}  // namespace hs
