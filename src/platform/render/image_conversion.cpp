/*
 * Turns PNG and JPEG bytes into texture pixels, and textures back into such files, with libpng and
 * TurboJPEG. Decode picks the decoder by the leading bytes and not by a file name; both decoders
 * check the image's size before they allocate its pixels, and both deliver the bottom row first,
 * as textures store it. LoadImage, CheckDecodes and the asset loaders share Decode and differ in
 * how a failure comes out: as a log line and false, or as an ImageDecodeError that names the
 * image. RegisterTextureAssets hooks the loaders into resources and bundles.
 */
#include "platform/render/image_conversion.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "platform/content/asset_bundle.h"
#include "platform/content/resources.h"
#include "platform/core/log.h"

namespace hs {

namespace {

// These choose which loader a resource gets and say nothing about its contents: a JPEG stored
// under .png still decodes, as Decode looks at the bytes.
constexpr const char* kExtensions[] = {".png", ".jpg", ".jpeg"};

// Ancillary chunks (text, profiles) may not make libpng hold more than this, nor this many of them.
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t{8} << 20;
constexpr png_uint_32 kMaxPngChunks = 1000;

void CheckImageSize(const char* kind, uint64_t width, uint64_t height) {
  // The sides are tested before the product, which is taken in 64 bits, so a huge width and height
  // cannot wrap around to a small pixel count.
  if (width < 1 || height < 1 || width > kMaxTextureSide || height > kMaxTextureSide ||
      width * height > static_cast<uint64_t>(kMaxTexturePixels))
    throw ImageDecodeError(std::string(kind) + ": an image of " + std::to_string(width) + "x" +
                           std::to_string(height) +
                           " pixels is outside the texture bounds (sides 1 to " +
                           std::to_string(kMaxTextureSide) + ", at most " +
                           std::to_string(kMaxTexturePixels) + " pixels)");
}

// ---- libpng -----------------------------------------------------------------------------------
//
// libpng is C: its errors leave through png_longjmp. The functions that call into it are split so
// that the frames between setjmp and the jump hold no C++ object with a destructor (a longjmp
// would skip it); the callers around them own the structures and buffers.

struct PngMessage {
  // A fixed array, so that writing a message allocates nothing and the struct has no destructor
  // for a jump to skip.
  char text[256];
};

// libpng requires that its error handler does not return, hence the jump. The message is copied
// first because libpng may have built it in a stack frame that the jump leaves; snprintf cuts it
// to 255 characters.
void PngFail(png_structp png, png_const_charp message) {
  auto* m = static_cast<PngMessage*>(png_get_error_ptr(png));
  std::snprintf(m->text, sizeof m->text, "%s", message);
  png_longjmp(png, 1);
}

// Without a handler of its own libpng prints warnings to stderr.
void PngIgnoreWarning(png_structp, png_const_charp) {}

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void PngReadBytes(png_structp png, png_bytep out, size_t n) {
  auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
  // pos never exceeds size, so the subtraction cannot wrap, while pos + n could. png_error does
  // not return, so the copy below runs only when n bytes are left.
  if (n > s->size - s->pos) png_error(png, "the file ends early");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Runs on each way out of DecodePng, including the throw between making the two structures, when
  // info is still null.
  ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Reads the header and sets the transforms to 8-bit ARGB; false after an error.
bool PngReadHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height,
                   size_t* rowBytes) {
  // A jump target is valid only while the function that set it is running, so each function that
  // reads or writes through libpng sets its own. An error in any call below comes back here, and
  // the text is then in PngMessage.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  // The file's own colour type, from which the transforms below are chosen.
  const int color = png_get_color_type(png, info);
  png_set_expand(png);  // palette to RGB, gray below 8 bits to 8, tRNS to alpha
  png_set_scale_16(png);
  if (!(color & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  // Both branches give the bytes A, R, G, B. Alpha from the file, or made from tRNS by the
  // expansion above, is moved to the front; an image without any gets an opaque 255 there.
  if ((color & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_swap_alpha(png);
  else
    png_set_add_alpha(png, 0xff, PNG_FILLER_BEFORE);
  png_set_interlace_handling(png);
  // Brings info up to date with the transforms, so the row size read next is that of the converted
  // rows: an 8-bit RGB image 100 pixels wide has 300 bytes a row in the file and 400 here. It has
  // to follow every png_set call.
  png_read_update_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  *rowBytes = png_get_rowbytes(png, info);
  return true;
}

bool PngReadPixels(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // Reads on to the end chunk, so a file cut off after its pixels fails too.
  png_read_end(png, nullptr);
  return true;
}

DecodedImage DecodePng(std::span<const uint8_t> bytes) {
  PngMessage message{};
  PngRead pr;
  pr.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, PngFail, PngIgnoreWarning);
  if (!pr.png) throw ImageDecodeError("PNG: out of memory");
  pr.info = png_create_info_struct(pr.png);
  if (!pr.info) throw ImageDecodeError("PNG: out of memory");
  PngSource source{bytes.data(), bytes.size(), 0};
  png_set_read_fn(pr.png, &source, PngReadBytes);
  // libpng refuses a larger header itself, before it allocates anything for the image.
  png_set_user_limits(pr.png, kMaxTextureSide, kMaxTextureSide);
  png_set_chunk_malloc_max(pr.png, kMaxPngChunkBytes);
  png_set_chunk_cache_max(pr.png, kMaxPngChunks);

  png_uint_32 width = 0, height = 0;
  size_t rowBytes = 0;
  if (!PngReadHeader(pr.png, pr.info, &width, &height, &rowBytes))
    throw ImageDecodeError(std::string("PNG: ") + message.text);
  CheckImageSize("PNG", width, height);
  // The row pointers and the ARGB32 format below both count on 4 bytes a pixel; with longer rows
  // libpng would write past the buffer.
  if (rowBytes != size_t{width} * 4) throw ImageDecodeError("PNG: unexpected row layout");

  DecodedImage image{static_cast<int>(width), static_cast<int>(height), TextureFormat::ARGB32, {}};
  image.pixels.resize(rowBytes * height);
  // Image files store the top row first; textures the bottom row.
  std::vector<png_bytep> rows(height);
  // The flip is done by the pointers alone: with 3 rows, the file's row 0 goes to offset 2 *
  // rowBytes and its row 2 to offset 0, so nothing is moved after decoding.
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = image.pixels.data() + (height - 1 - y) * rowBytes;
  if (!PngReadPixels(pr.png, rows.data()))
    throw ImageDecodeError(std::string("PNG: ") + message.text);
  return image;
}

// The encoded file grows in a C buffer: a C++ allocation failing inside libpng's write callback
// could only leave by an exception through C frames.
struct PngSink {
  uint8_t* data;
  size_t size;
  size_t capacity;
};

void PngWriteBytes(png_structp png, png_bytep in, size_t n) {
  auto* s = static_cast<PngSink*>(png_get_io_ptr(png));
  if (n > s->capacity - s->size) {
    // Doubling keeps reallocations few when libpng writes many small pieces. The second term
    // covers the first write, when the capacity is 0, and a large one: with capacity 100, size 90
    // and n 300 the buffer grows to 390.
    size_t capacity = std::max(s->capacity * 2, s->size + n);
    auto* grown = static_cast<uint8_t*>(std::realloc(s->data, capacity));
    // A failed realloc leaves the old block in place and still in s->data, where the destructor of
    // PngWrite frees it.
    if (!grown) png_error(png, "out of memory");
    s->data = grown;
    s->capacity = capacity;
  }
  std::memcpy(s->data + s->size, in, n);
  s->size += n;
}

// Memory needs no flushing, but a null flush function would make libpng use its default, which
// treats the sink as a FILE.
void PngFlush(png_structp) {}

struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngSink sink{nullptr, 0, 0};
  ~PngWrite() {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::free(sink.data);
  }
};

// What PngWriteImage needs, as plain values and a pointer to rows that the caller owns, so no
// destructor lies in the path of a jump.
struct PngImage {
  png_uint_32 width;
  png_uint_32 height;
  int colorType;
  int level;
  png_bytepp rows;
};

bool PngWriteImage(png_structp png, png_infop info, const PngImage* image) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_compression_level(png, image->level);
  png_set_IHDR(png, info, image->width, image->height, 8, image->colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, image->rows);
  png_write_end(png, nullptr);
  return true;
}

// ---- TurboJPEG --------------------------------------------------------------------------------

struct TjHandle {
  tjhandle h;
  explicit TjHandle(tjhandle handle) : h(handle) {}
  ~TjHandle() {
    if (h) tjDestroy(h);
  }
  // A copy would destroy the same handle a second time.
  TjHandle(const TjHandle&) = delete;
  TjHandle& operator=(const TjHandle&) = delete;
};

std::string TjError(tjhandle h) {
  return std::string("JPEG: ") + tjGetErrorStr2(h);
}

DecodedImage DecodeJpeg(std::span<const uint8_t> bytes) {
  TjHandle tj(tjInitDecompress());
  if (!tj.h) throw ImageDecodeError(std::string("JPEG: ") + tjGetErrorStr2(nullptr));
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  const auto size = static_cast<unsigned long>(bytes.size());
  if (tjDecompressHeader3(tj.h, bytes.data(), size, &width, &height, &subsampling, &colorspace) !=
      0)
    throw ImageDecodeError(TjError(tj.h));
  // A negative side counts as 0 and is refused as such; cast directly it would appear in the
  // message as a huge 64-bit number.
  CheckImageSize("JPEG", static_cast<uint64_t>(std::max(width, 0)),
                 static_cast<uint64_t>(std::max(height, 0)));
  DecodedImage image{width, height, TextureFormat::RGB24, {}};
  image.pixels.resize(static_cast<size_t>(width) * height * 3);
  // A warning (a truncated or damaged file) fails too: such files decode to grey filler. An
  // unreasonable number of progressive scans is refused, as it costs time without bound.
  if (tjDecompress2(tj.h, bytes.data(), size, image.pixels.data(), width, width * 3, height,
                    TJPF_RGB, TJFLAG_BOTTOMUP | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
    throw ImageDecodeError(TjError(tj.h));
  return image;
}

bool IsPng(std::span<const uint8_t> b) {
  // The length is tested first because png_sig_cmp reads 8 bytes.
  return b.size() >= 8 && png_sig_cmp(b.data(), 0, 8) == 0;
}

bool IsJpeg(std::span<const uint8_t> b) {
  // The start-of-image marker FF D8, followed by the FF that opens the next marker.
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

}  // namespace

std::vector<uint8_t> ImageConversion::EncodeToPNG(const Texture2D& texture, int compressionLevel) {
  if (!texture.isReadable())
    throw std::runtime_error("EncodeToPNG: texture '" + texture.name() + "' is not readable");
  const int w = texture.width(), h = texture.height();
  const TextureFormat format = texture.format();
  // Alpha8 counts as having alpha and is written as RGBA with white colour, so its values survive
  // in the file.
  const bool alpha = format != TextureFormat::RGB24;
  const size_t rowBytes = static_cast<size_t>(w) * (alpha ? 4 : 3);

  // RGBA32 and RGB24 are the file's own layout: their rows are written where they lie. The other
  // formats are reordered into a copy first.
  std::vector<uint8_t> converted;
  const uint8_t* pixels = texture.data().data();
  if (format != TextureFormat::RGBA32 && format != TextureFormat::RGB24) {
    converted.resize(rowBytes * h);
    const uint8_t* s = pixels;
    uint8_t* d = converted.data();
    const size_t count = static_cast<size_t>(w) * h;
    switch (format) {
      case TextureFormat::ARGB32:
        // Moves alpha from the front to the back: the bytes 255, 10, 20, 30 become 10, 20, 30,
        // 255.
        for (size_t i = 0; i < count; ++i, s += 4, d += 4)
          d[0] = s[1], d[1] = s[2], d[2] = s[3], d[3] = s[0];
        break;
      case TextureFormat::BGRA32:
        for (size_t i = 0; i < count; ++i, s += 4, d += 4)
          d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
        break;
      case TextureFormat::Alpha8:
        // The source moves on by one byte a pixel and the output by four.
        for (size_t i = 0; i < count; ++i, ++s, d += 4) d[0] = d[1] = d[2] = 255, d[3] = s[0];
        break;
      default:
        break;
    }
    pixels = converted.data();
  }
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  // The file wants the top row first, so row 0 points at the last row of the texture. The
  // const_cast is for libpng's signature; writing an image reads the rows and does not change
  // them.
  for (int y = 0; y < h; ++y)
    rows[static_cast<size_t>(y)] =
        const_cast<png_bytep>(pixels + static_cast<size_t>(h - 1 - y) * rowBytes);

  PngMessage message{};
  PngWrite pw;
  pw.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, PngFail, PngIgnoreWarning);
  if (!pw.png) throw std::runtime_error("EncodeToPNG: out of memory");
  pw.info = png_create_info_struct(pw.png);
  if (!pw.info) throw std::runtime_error("EncodeToPNG: out of memory");
  png_set_write_fn(pw.png, &pw.sink, PngWriteBytes, PngFlush);
  // The level is held to zlib's 0 to 9: 12 becomes 9, and -1 becomes 0, which stores without
  // compression, not zlib's default level.
  const PngImage image{static_cast<png_uint_32>(w), static_cast<png_uint_32>(h),
                       alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                       std::clamp(compressionLevel, 0, 9), rows.data()};
  if (!PngWriteImage(pw.png, pw.info, &image))
    throw std::runtime_error(std::string("EncodeToPNG: ") + message.text);
  // The libpng calls have returned by now, so an allocation that fails here can throw normally; pw
  // still frees the C buffer.
  return std::vector<uint8_t>(pw.sink.data, pw.sink.data + pw.sink.size);
}

std::vector<uint8_t> ImageConversion::EncodeToJPG(const Texture2D& texture, int quality) {
  if (!texture.isReadable())
    throw std::runtime_error("EncodeToJPG: texture '" + texture.name() + "' is not readable");
  const int w = texture.width(), h = texture.height();
  const uint8_t* pixels = texture.data().data();
  std::vector<uint8_t> white;
  int pixelFormat = TJPF_RGB;
  switch (texture.format()) {
    case TextureFormat::RGB24:
      pixelFormat = TJPF_RGB;
      break;
    case TextureFormat::RGBA32:
      pixelFormat = TJPF_RGBA;
      break;
    case TextureFormat::ARGB32:
      pixelFormat = TJPF_ARGB;
      break;
    case TextureFormat::BGRA32:
      pixelFormat = TJPF_BGRA;
      break;
    case TextureFormat::Alpha8:
      // Its colour reads as white (GetPixel), and a JPEG keeps only the colour.
      white.assign(static_cast<size_t>(w) * h, 255);
      pixels = white.data();
      pixelFormat = TJPF_GRAY;
      break;
  }
  TjHandle tj(tjInitCompress());
  if (!tj.h) throw std::runtime_error(std::string("EncodeToJPG: ") + tjGetErrorStr2(nullptr));
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // Holds a reference because out is still null here; tjCompress2 allocates the buffer and sets
  // it. The buffer is then freed after the copy below and also when compressing fails, with tjFree
  // as TurboJPEG's memory requires.
  struct Free {
    unsigned char*& p;
    ~Free() { tjFree(p); }
  } freeOut{out};
  // A gray JPEG has no colour planes to reduce; the other formats store colour at half the width
  // and half the height.
  const int subsampling = pixelFormat == TJPF_GRAY ? TJSAMP_GRAY : TJSAMP_420;
  // The pitch of 0 tells TurboJPEG that the rows lie w pixels apart without padding.
  if (tjCompress2(tj.h, pixels, w, 0, h, pixelFormat, &out, &outSize, subsampling,
                  std::clamp(quality, 1, 100), TJFLAG_BOTTOMUP) != 0)
    throw std::runtime_error("EncodeToJPG: " + TjError(tj.h));
  return std::vector<uint8_t>(out, out + outSize);
}

DecodedImage ImageConversion::Decode(std::span<const uint8_t> bytes) {
  if (IsPng(bytes)) return DecodePng(bytes);
  if (IsJpeg(bytes)) return DecodeJpeg(bytes);
  // Empty input fails the length tests of both checks and ends here.
  throw ImageDecodeError("not a PNG or JPEG file (" + std::to_string(bytes.size()) + " bytes)");
}

bool ImageConversion::LoadImage(Texture2D& texture, std::span<const uint8_t> bytes,
                                bool markNonReadable) {
  try {
    // Decoding finishes before the texture is touched, so bytes that do not decode leave it as it
    // was.
    DecodedImage image = Decode(bytes);
    texture.Reinitialize(image.width, image.height, image.format, std::move(image.pixels));
  } catch (const std::exception& e) {
    Log::LogError("ImageConversion.LoadImage: " + std::string(e.what()));
    return false;
  }
  if (markNonReadable) texture.set_readable(false);
  return true;
}

void ImageConversion::CheckDecodes(const std::filesystem::path& path, const std::string& fileName) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) throw ImageDecodeError("image '" + fileName + "': " + ec.message());
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxFileBytes)
    throw ImageDecodeError("image '" + fileName + "' has " + std::to_string(size) +
                           " bytes, more than " + std::to_string(kMaxFileBytes));
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::ifstream in(path, std::ios::binary);
  // read also fails when it gets fewer bytes than asked, so a file that shrank since its size was
  // taken is reported here.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    throw ImageDecodeError("image '" + fileName + "': cannot read the file");
  try {
    // The pixels are thrown away; the full decode is what finds damage behind a good header. Other
    // exceptions, such as a failed allocation, pass through without the file's name.
    Decode(bytes);
  } catch (const ImageDecodeError& e) {
    throw ImageDecodeError("image '" + fileName + "' does not decode: " + e.what());
  }
}

std::span<const char* const> ImageExtensions() {
  return kExtensions;
}

namespace {

// A file that does not decode reaches the caller of the load, naming the file.
std::shared_ptr<Object> MakeTexture(const std::string& name, std::span<const uint8_t> bytes,
                                    const std::string& fileName) {
  DecodedImage image;
  try {
    image = ImageConversion::Decode(bytes);
  } catch (const ImageDecodeError& e) {
    throw ImageDecodeError("image '" + fileName + "' does not decode: " + e.what());
  }
  auto texture = std::make_shared<Texture2D>(name, 1, 1, image.format, false);
  texture->Reinitialize(image.width, image.height, image.format, std::move(image.pixels));
  return texture;
}

}  // namespace

void RegisterTextureAssets() {
  static std::once_flag once;
  // Later calls, from other threads too, register nothing more.
  std::call_once(once, [] {
    for (const char* ext : kExtensions) {
      // Copied into the closure, since name comes without the extension and an error has to give
      // the whole file name.
      std::string suffix = ext;
      Resources::RegisterDefaultLoader(
          ext, [suffix](const std::string& name, std::vector<uint8_t> bytes) {
            return MakeTexture(name, bytes, name + suffix);
          });
    }
    AssetBundle::RegisterObjectMaker(
        BundleObjectType::Texture2D,
        [](const std::string& name, std::span<const uint8_t> data) -> std::shared_ptr<Object> {
          // The texture is named by AssetStem's result, while an error carries the name as the
          // bundle passed it.
          return MakeTexture(AssetBundle::AssetStem(name), data, name);
        });
  });
}

}  // namespace hs
