// A texture as a Cairo image surface, for drawing it.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "platform/render/texture.h"

namespace hs {

// The texture's pixels as of its last Apply, premultiplied ARGB (Cairo's format), top row first.
// The surface is made again only when the texture's version changed since the last call; the
// returned reference is valid until the next call for the same texture or its destruction.
cairo_surface_t* SurfaceOf(const Texture2D& texture);

// Copies a premultiplied ARGB Cairo surface (top row first) into `texture` at (x, y) of the
// texture (rows bottom-up), un-premultiplying; `src` is (sx, sy, width, height) in surface pixels,
// y down. Parts outside either are skipped.
void CopySurfaceToTexture(cairo_surface_t* surface, int sx, int sy, int width, int height,
                          Texture2D& texture, int x, int y);

}  // namespace hs
