// Encoding textures as image files and decoding image files into textures: PNG with libpng, JPEG
// with libjpeg-turbo (TurboJPEG).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/render/texture.h"

namespace hs {

// An image file that does not decode, or whose size passes the texture bounds.
class ImageDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decoded pixels, rows bottom-up as textures hold them: ARGB32 from a PNG, RGB24 from a JPEG.
struct DecodedImage {
  int width = 0;
  int height = 0;
  TextureFormat format = TextureFormat::ARGB32;
  std::vector<uint8_t> pixels;
};

class ImageConversion {
 public:
  // An image file larger than this is refused before it is read (the largest texture's pixels,
  // stored without compression, with room for the file's own structure).
  static constexpr uint64_t kMaxFileBytes = uint64_t{512} << 20;

  // PNG bytes of the texture (8-bit RGBA, or RGB for a format without alpha), top row first as
  // image files store it. `compressionLevel` is zlib's, 0 to 9.
  static std::vector<uint8_t> EncodeToPNG(const Texture2D& texture, int compressionLevel = 6);
  // JPEG bytes of the texture (colour only; alpha is dropped) at `quality` 1 to 100, 4:2:0.
  static std::vector<uint8_t> EncodeToJPG(const Texture2D& texture, int quality = 75);

  // Replaces the texture's size, format and pixels with the PNG or JPEG image in `bytes` (a PNG
  // becomes ARGB32, a JPEG RGB24; the mipmap flag stays). A file that does not decode, or whose
  // image passes kMaxTextureSide or kMaxTexturePixels, leaves the texture as it was, logs one
  // error line and gives false. `markNonReadable` makes the texture refuse pixel access after.
  static bool LoadImage(Texture2D& texture, std::span<const uint8_t> bytes,
                        bool markNonReadable = false);

  // The image in `bytes`, or ImageDecodeError saying why not. The size is checked against the
  // texture bounds from the header, before pixels are allocated. Safe on any thread.
  static DecodedImage Decode(std::span<const uint8_t> bytes);
  // Decodes the file at `path` (named `fileName` in the error) and keeps nothing; throws
  // ImageDecodeError when it does not decode.
  static void CheckDecodes(const std::filesystem::path& path, const std::string& fileName);
};

// The resources folder's image extensions (".png", ".jpg", ".jpeg"), which load as textures.
std::span<const char* const> ImageExtensions();

// Registers, once per process, the texture loaders of the resources folder (by extension) and the
// maker of bundled textures (their encoded files).
void RegisterTextureAssets();

}  // namespace hs
