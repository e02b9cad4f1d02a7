// Reading pixels of Cairo image surfaces in tests.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace hs::testing {

struct Pixel {
  int r, g, b, a;  // premultiplied, 0..255
};

inline Pixel PixelAt(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const uint8_t* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
  return {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
          static_cast<int>(v & 0xff), static_cast<int>(v >> 24)};
}

// Pixels of the rectangle [x0, x1) x [y0, y1) for which `pred` holds.
inline int CountPixels(cairo_surface_t* s, int x0, int y0, int x1, int y1,
                       const std::function<bool(Pixel)>& pred) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (pred(PixelAt(s, x, y))) ++n;
  return n;
}

// The bounding box of the pixels for which `pred` holds: {x0, y0, x1, y1}, or all -1 for none.
struct Box {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
};
inline Box BoundsOf(cairo_surface_t* s, const std::function<bool(Pixel)>& pred) {
  Box b;
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (pred(PixelAt(s, x, y))) {
        if (b.x0 < 0 || x < b.x0) b.x0 = x;
        if (b.y0 < 0) b.y0 = y;
        b.x1 = std::max(b.x1, x + 1);
        b.y1 = y + 1;
      }
  return b;
}

}  // namespace hs::testing
