// Texture2DExtension: cropping transparent borders from textures and rescaling them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/render/texture.h"

namespace hs {

class Texture2DExtension {
 public:
  // Alpha above this (in absolute value) makes a pixel non-blank.
  static constexpr float kBlankAlpha = 0.000001f;

  // Decodes the PNG or JPEG `bytes` into a texture made at `w` x `h` (the image's size replaces
  // it), then crops it as below. None on any error, a file that does not decode included.
  static std::shared_ptr<Texture2D> ClipBlank(std::span<const uint8_t> bytes, int w, int h);
  // A new ARGB32 texture without mipmaps holding the smallest rectangle of `orgin` that contains
  // every non-blank pixel; the whole texture when it has none. None on any error (a null or
  // unreadable texture).
  static std::shared_ptr<Texture2D> ClipBlank(const Texture2D* orgin);
  // A new texture of the target size in the source's format without mipmaps, each pixel (x, y)
  // sampled bilinearly from `source` at (x / targetWidth, y / targetHeight). Throws for a null or
  // unreadable source or a target size outside the texture bounds.
  static std::shared_ptr<Texture2D> ScaleTexture(const Texture2D* source, int targetWidth,
                                                 int targetHeight);
};

}  // namespace hs
