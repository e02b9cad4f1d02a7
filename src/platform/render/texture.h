// Textures: pixels in one of the engine's texture formats, rows from the bottom up (y = 0 is the
// lowest row), as engine textures are addressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"

namespace hs {

// The engine's texture format numbers.
enum class TextureFormat : int {
  Alpha8 = 1,
  RGB24 = 3,
  RGBA32 = 4,
  ARGB32 = 5,
  BGRA32 = 14,
};

// Bytes per pixel of a format; 0 for a number that is no supported format.
int BytesPerPixel(TextureFormat format);
// Whether `format` is one of the numbers above.
bool IsTextureFormat(int format);

// The largest texture: a side of at most this many pixels and at most kMaxTexturePixels pixels,
// so a size read from outside cannot ask for a large allocation.
inline constexpr int kMaxTextureSide = 16384;
inline constexpr int64_t kMaxTexturePixels = int64_t{64} * 1024 * 1024;

// A 2-D texture (an engine asset).
class Texture2D : public Object {
 public:
  // A black, fully transparent texture. Throws std::invalid_argument for a size outside 1 to
  // kMaxTextureSide per side or above kMaxTexturePixels, or an unsupported format.
  Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32,
            bool mipChain = true);
  Texture2D(std::string name, int width, int height, TextureFormat format = TextureFormat::RGBA32,
            bool mipChain = true);

  int width() const { return width_; }
  int height() const { return height_; }
  TextureFormat format() const { return format_; }
  bool mipmap() const { return mipChain_; }
  // 1 without mipmaps, else the length of the full chain down to 1x1 (no levels are stored).
  int mipmapCount() const;
  // Pixels can be read and written from scripts; a texture loaded as not readable refuses it.
  bool isReadable() const { return readable_; }
  void set_readable(bool readable) { readable_ = readable; }

  // The pixel at (x, y), coordinates clamped to the edges. A format without colour reads as
  // white with its alpha, one without alpha as opaque.
  Color GetPixel(int x, int y) const;
  void SetPixel(int x, int y, Color color);

  // The colours of the block at (x, y) of `blockWidth` x `blockHeight` pixels, row by row from the
  // bottom; the whole texture without arguments. Throws std::invalid_argument for a block that is
  // not inside the texture.
  std::vector<Color> GetPixels() const;
  std::vector<Color> GetPixels(int x, int y, int blockWidth, int blockHeight) const;
  // Writes colours in the same order; their count must be the block's pixel count.
  void SetPixels(std::span<const Color> colors);
  void SetPixels(int x, int y, int blockWidth, int blockHeight, std::span<const Color> colors);

  // The colour at normalised coordinates (u, v), each clamped to 0..1, interpolated between the
  // four nearest pixel centres.
  Color GetPixelBilinear(float u, float v) const;

  // Changes the size (and format); the pixels become transparent black.
  void Reinitialize(int width, int height, TextureFormat format, bool mipChain);
  void Reinitialize(int width, int height) { Reinitialize(width, height, format_, mipChain_); }
  // Takes `pixels` (rows bottom-up in `format`, exactly width x height pixels) as its contents.
  void Reinitialize(int width, int height, TextureFormat format, std::vector<uint8_t> pixels);

  // Marks the pixel changes done; drawing uses the pixels as of the last Apply.
  void Apply() { ++version_; }
  // Counts Apply calls (and changes of size), so a drawing cache knows when to refresh.
  uint64_t version() const { return version_; }

  // Raw pixel bytes in the texture's format, rows bottom-up, no padding.
  const std::vector<uint8_t>& data() const { return data_; }
  std::vector<uint8_t>& data() { return data_; }
  size_t rowBytes() const { return static_cast<size_t>(width_) * BytesPerPixel(format_); }

  // What drawing keeps with the texture (its surface as of a version), freed with it.
  struct DrawCache {
    virtual ~DrawCache() = default;
    uint64_t version = 0;
  };
  mutable std::unique_ptr<DrawCache> drawCache;

 private:
  void CheckReadable(const char* operation) const;
  void CheckBlock(const char* operation, int x, int y, int blockWidth, int blockHeight) const;
  size_t Offset(int x, int y) const;
  Color Read(int x, int y) const;
  void Write(size_t offset, Color color);

  int width_ = 0;
  int height_ = 0;
  TextureFormat format_ = TextureFormat::RGBA32;
  bool mipChain_ = true;
  bool readable_ = true;
  uint64_t version_ = 0;
  std::vector<uint8_t> data_;
};

}  // namespace hs
