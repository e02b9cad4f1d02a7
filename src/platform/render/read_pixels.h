// Reading rendered pixels into textures: from the current render target, else the screen.
#pragma once

#include <cairo.h>

#include "platform/core/math.h"
#include "platform/render/texture.h"

namespace hs {

// Copies the rectangle `source` (pixels of the active RenderTexture, else of this frame's screen,
// from the bottom-left corner; position and size truncated to whole pixels) into `texture` with
// its bottom-left corner at (destX, destY). Parts outside the source or the texture are skipped.
// The texture must be readable; the copy shows once it is applied. Throws std::invalid_argument
// for an unreadable texture or a rectangle that is not finite.
void ReadPixels(Texture2D& texture, Rect source, int destX, int destY);

// The same from a given surface (premultiplied ARGB, top row first).
void ReadPixelsFrom(cairo_surface_t* surface, Texture2D& texture, Rect source, int destX,
                    int destY);

}  // namespace hs
