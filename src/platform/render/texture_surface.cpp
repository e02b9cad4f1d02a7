#include "platform/render/texture_surface.h"

#include <algorithm>

namespace hs {

namespace {

struct SurfaceCache : Texture2D::DrawCache {
  cairo_surface_t* surface = nullptr;
  ~SurfaceCache() override {
    if (surface) cairo_surface_destroy(surface);
  }
};

inline uint32_t Premultiply(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  auto mul = [a](uint8_t c) { return static_cast<uint32_t>((c * a + 127) / 255); };
  return (uint32_t{a} << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

void Fill(const Texture2D& t, cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  uint8_t* dst = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int w = t.width(), h = t.height(), bpp = BytesPerPixel(t.format());
  const uint8_t* src = t.data().data();
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * w * bpp;
    auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(h - 1 - y) * stride);
    for (int x = 0; x < w; ++x, s += bpp) {
      switch (t.format()) {
        case TextureFormat::RGBA32:
          d[x] = Premultiply(s[0], s[1], s[2], s[3]);
          break;
        case TextureFormat::ARGB32:
          d[x] = Premultiply(s[1], s[2], s[3], s[0]);
          break;
        case TextureFormat::BGRA32:
          d[x] = Premultiply(s[2], s[1], s[0], s[3]);
          break;
        case TextureFormat::RGB24:
          d[x] = Premultiply(s[0], s[1], s[2], 255);
          break;
        case TextureFormat::Alpha8:
          d[x] = Premultiply(255, 255, 255, s[0]);
          break;
      }
    }
  }
  cairo_surface_mark_dirty(surface);
}

}  // namespace

cairo_surface_t* SurfaceOf(const Texture2D& texture) {
  auto* cache = dynamic_cast<SurfaceCache*>(texture.drawCache.get());
  if (!cache || cairo_image_surface_get_width(cache->surface) != texture.width() ||
      cairo_image_surface_get_height(cache->surface) != texture.height()) {
    auto fresh = std::make_unique<SurfaceCache>();
    fresh->surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, texture.width(), texture.height());
    fresh->version = texture.version() - 1;  // filled below
    cache = fresh.get();
    texture.drawCache = std::move(fresh);
  }
  if (cache->version != texture.version()) {
    Fill(texture, cache->surface);
    cache->version = texture.version();
  }
  return cache->surface;
}

void CopySurfaceToTexture(cairo_surface_t* surface, int sx, int sy, int width, int height,
                          Texture2D& texture, int x, int y) {
  cairo_surface_flush(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int sw = cairo_image_surface_get_width(surface);
  const int sh = cairo_image_surface_get_height(surface);
  // Row r of the copy comes from surface row sy + r (y down) and goes to texture row
  // y + (height - 1 - r) (y up), so the picture keeps its orientation.
  for (int r = 0; r < height; ++r) {
    const int srow = sy + r;
    const int trow = y + (height - 1 - r);
    if (srow < 0 || srow >= sh || trow < 0 || trow >= texture.height()) continue;
    const auto* s = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(srow) * stride);
    for (int c = 0; c < width; ++c) {
      const int scol = sx + c, tcol = x + c;
      if (scol < 0 || scol >= sw || tcol < 0 || tcol >= texture.width()) continue;
      const uint32_t p = s[scol];
      const uint32_t a = p >> 24;
      auto un = [a](uint32_t v) {
        return a == 0 ? 0.0f : std::min(1.0f, static_cast<float>(v) / static_cast<float>(a));
      };
      texture.SetPixel(tcol, trow,
                       {un((p >> 16) & 255), un((p >> 8) & 255), un(p & 255), a / 255.0f});
    }
  }
}

}  // namespace hs
