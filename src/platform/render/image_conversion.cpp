#include "platform/render/image_conversion.h"

#include <png.h>

#include <stdexcept>
#include <string>

namespace hs {

namespace {

void OnPngError(png_structp png, png_const_charp message) {
  // libpng must not return from here; an exception unwinds through its C frames, which hold no
  // resources of ours (the write struct is freed by the caller's guard).
  (void)png;
  throw std::runtime_error(std::string("PNG: ") + message);
}

void OnPngWarning(png_structp, png_const_charp) {}

struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWrite() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

}  // namespace

std::vector<uint8_t> ImageConversion::EncodeToPNG(const Texture2D& texture, int compressionLevel) {
  if (!texture.isReadable())
    throw std::runtime_error("EncodeToPNG: texture '" + texture.name() + "' is not readable");
  const int w = texture.width(), h = texture.height();
  const bool alpha = texture.format() != TextureFormat::RGB24;
  const int channels = alpha ? 4 : 3;

  // Rows in file order (top first), as 8-bit RGB(A).
  std::vector<uint8_t> rows(static_cast<size_t>(w) * h * channels);
  const uint8_t* src = texture.data().data();
  const int bpp = BytesPerPixel(texture.format());
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * w * bpp;
    uint8_t* d = rows.data() + static_cast<size_t>(h - 1 - y) * w * channels;
    switch (texture.format()) {
      case TextureFormat::RGBA32:
      case TextureFormat::RGB24:
        std::copy(s, s + static_cast<size_t>(w) * bpp, d);
        break;
      case TextureFormat::ARGB32:
        for (int x = 0; x < w; ++x, s += 4, d += 4)
          d[0] = s[1], d[1] = s[2], d[2] = s[3], d[3] = s[0];
        break;
      case TextureFormat::BGRA32:
        for (int x = 0; x < w; ++x, s += 4, d += 4)
          d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
        break;
      case TextureFormat::Alpha8:
        for (int x = 0; x < w; ++x, ++s, d += 4) d[0] = d[1] = d[2] = 255, d[3] = s[0];
        break;
    }
  }

  std::vector<uint8_t> out;
  PngWrite pw;
  pw.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (!pw.png) throw std::runtime_error("PNG: out of memory");
  pw.info = png_create_info_struct(pw.png);
  if (!pw.info) throw std::runtime_error("PNG: out of memory");
  png_set_write_fn(pw.png, &out, AppendBytes, nullptr);
  png_set_compression_level(pw.png, compressionLevel < 0   ? 6
                                    : compressionLevel > 9 ? 9
                                                           : compressionLevel);
  png_set_IHDR(pw.png, pw.info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(pw.png, pw.info);
  for (int y = 0; y < h; ++y)
    png_write_row(pw.png, rows.data() + static_cast<size_t>(y) * w * channels);
  png_write_end(pw.png, nullptr);
  return out;
}

}  // namespace hs
