// Encoding textures as image files and decoding image files into textures.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/render/texture.h"

namespace hs {

class ImageConversion {
 public:
  // PNG bytes of the texture (8-bit RGBA, or RGB for a format without alpha), top row first as
  // image files store it. `compressionLevel` is zlib's, 0 to 9.
  static std::vector<uint8_t> EncodeToPNG(const Texture2D& texture, int compressionLevel = 6);
};

}  // namespace hs
