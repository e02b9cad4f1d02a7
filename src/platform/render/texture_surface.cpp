/*
 * Converts pixels between a texture's packed bytes, bottom row first, and Cairo's premultiplied
 * 32-bit words, top row first. For drawing, SurfaceOf keeps a converted surface in the texture's
 * drawCache and has Fill rewrite it when the texture's version has moved on. CopySurfaceToTexture
 * goes the other way, dividing alpha out again; it does not call Apply, so publishing the result
 * to drawing is left to its caller.
 */
#include "platform/render/texture_surface.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace hs {

namespace {

// Owns one reference to the Cairo surface and releases it when the cache is replaced or destroyed.
// The inherited version records which state of the texture the surface holds.
struct SurfaceCache : Texture2D::DrawCache {
  cairo_surface_t* surface = nullptr;
  ~SurfaceCache() override {
    if (surface) cairo_surface_destroy(surface);
  }
};

// Packs alpha into the top byte and blue into the lowest. Adding 127 rounds to nearest: colour 201
// at alpha 128 gives (25728 + 127) / 255 = 101, where plain division gives 100.
inline uint32_t Premultiply(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  auto mul = [a](uint8_t c) { return static_cast<uint32_t>((c * a + 127) / 255); };
  return (uint32_t{a} << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

// Needs a surface of the texture's size with 32-bit pixels, which SurfaceOf ensures; nothing is
// checked here.
void Fill(const Texture2D& t, cairo_surface_t* surface) {
  // Cairo must finish pending drawing before its memory is written directly, and be told
  // afterwards by the mark_dirty call below.
  cairo_surface_flush(surface);
  uint8_t* dst = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int w = t.width(), h = t.height(), bpp = BytesPerPixel(t.format());
  const uint8_t* src = t.data().data();
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * w * bpp;
    // Flips the rows: with h = 4, texture row 0 lands in surface row 3. Surface rows advance by
    // Cairo's stride, which may include padding, while texture rows are packed.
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
          // Drawn as white with the stored alpha: 128 becomes 0x80808080.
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
  // A new surface is needed on first use, when the cache is of another type (the cast gives null),
  // or after a size change. Replacing the cache destroys the old surface.
  if (!cache || cairo_image_surface_get_width(cache->surface) != texture.width() ||
      cairo_image_surface_get_height(cache->surface) != texture.height()) {
    auto fresh = std::make_unique<SurfaceCache>();
    fresh->surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, texture.width(), texture.height());
    // Any version other than the current one would do: it makes the comparison below fail, so new
    // and stale surfaces share one path.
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
  // Tested before clipping, so an unreadable texture raises even if the copy would cover nothing.
  if (!texture.isReadable())
    throw std::runtime_error("Texture2D.ReadPixels: texture '" + texture.name() +
                             "' is not readable");
  cairo_surface_flush(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int sw = cairo_image_surface_get_width(surface);
  const int sh = cairo_image_surface_get_height(surface);
  // Only the columns inside both the surface and the texture.
  const int c0 = std::max({0, -sx, -x});
  // With sx = -2, x = 0, width 10, a surface 8 wide and a texture 6 wide, c0 is 2 and c1 is 6:
  // copy columns 2 to 5 come from surface columns 0 to 3.
  const int c1 = std::min({width, sw - sx, texture.width() - x});
  if (c0 >= c1) return;
  const TextureFormat format = texture.format();
  const int bpp = BytesPerPixel(format);
  // Captures copy whole screens on the main thread: a row at a time, straight into the bytes.
  // Row r of the copy comes from surface row sy + r (y down) and goes to texture row
  // y + (height - 1 - r) (y up), so the picture keeps its orientation.
  for (int r = 0; r < height; ++r) {
    const int srow = sy + r;
    const int trow = y + (height - 1 - r);
    // Rows are clipped one by one, before any pointer is formed from them.
    if (srow < 0 || srow >= sh || trow < 0 || trow >= texture.height()) continue;
    const auto* s = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(srow) * stride);
    uint8_t* d =
        texture.data().data() + (static_cast<size_t>(trow) * texture.width() + x + c0) * bpp;
    for (int c = c0; c < c1; ++c, d += bpp) {
      const uint32_t p = s[sx + c], a = p >> 24;
      uint32_t red = (p >> 16) & 255, green = (p >> 8) & 255, blue = p & 255;
      // Alpha 0 would divide by zero and has no colour to recover; 255 needs no change. Red 101 at
      // alpha 128 gives (25755 + 64) / 128 = 201. The cap at 255 catches colours stored larger
      // than their alpha.
      if (a != 255 && a != 0) {  // un-premultiply, rounded
        red = std::min<uint32_t>(255, (red * 255 + a / 2) / a);
        green = std::min<uint32_t>(255, (green * 255 + a / 2) / a);
        blue = std::min<uint32_t>(255, (blue * 255 + a / 2) / a);
      }
      const auto R = static_cast<uint8_t>(red), G = static_cast<uint8_t>(green),
                 B = static_cast<uint8_t>(blue), A = static_cast<uint8_t>(a);
      switch (format) {
        case TextureFormat::Alpha8:
          d[0] = A;
          break;
        case TextureFormat::RGB24:
          d[0] = R, d[1] = G, d[2] = B;
          break;
        case TextureFormat::RGBA32:
          d[0] = R, d[1] = G, d[2] = B, d[3] = A;
          break;
        case TextureFormat::ARGB32:
          d[0] = A, d[1] = R, d[2] = G, d[3] = B;
          break;
        case TextureFormat::BGRA32:
          d[0] = B, d[1] = G, d[2] = R, d[3] = A;
          break;
      }
    }
  }
}

}  // namespace hs
