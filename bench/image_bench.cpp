// EncodeToPNG of a 1920 x 1080 capture against a bare libpng program given the same pixels, at the
// same compression level and libpng's default filters; and the decoders on the files they make.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "paired.h"
#include "platform/render/image_conversion.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Something like a game screen: smooth gradients, flat panels, and noise where a 3-D scene would
// be, so the filters and deflate have realistic work.
void Paint(hs::Texture2D& t) {
  uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<uint8_t>(seed >> 27);
  };
  const int bpp = hs::BytesPerPixel(t.format());
  uint8_t* p = t.data().data();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x, p += bpp) {
      const bool panel = (x / 240 + y / 180) % 3 == 0;
      const uint8_t r = panel ? 40 : static_cast<uint8_t>(x * 255 / kWidth + noise());
      const uint8_t g = panel ? 44 : static_cast<uint8_t>(y * 255 / kHeight + noise());
      const uint8_t b = panel ? 52 : static_cast<uint8_t>((x + y) / 12 + noise());
      if (t.format() == hs::TextureFormat::ARGB32)
        p[0] = 255, p[1] = r, p[2] = g, p[3] = b;
      else
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
}

// The bare program: libpng on top-down RGBA rows already in the file's order, into a vector.
void Append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

std::vector<uint8_t> BarePng(const std::vector<png_bytep>& rows, int level) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("bare libpng failed");
  }
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Ours and the bare program in alternation; arg 0 is the level, arg 1 the texture format.
void BM_EncodeToPNGAgainstBareLibpng(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const auto format = static_cast<hs::TextureFormat>(state.range(1));
  hs::Texture2D capture(kWidth, kHeight, format, false);
  Paint(capture);
  // The bare program gets the same pixels as RGBA, top row first, which is how it would hold them.
  hs::Texture2D rgba(kWidth, kHeight, hs::TextureFormat::RGBA32, false);
  rgba.SetPixels(capture.GetPixels());
  std::vector<uint8_t> topDown(rgba.data().size());
  const size_t row = static_cast<size_t>(kWidth) * 4;
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(topDown.data() + y * row, rgba.data().data() + (kHeight - 1 - y) * row, row);
  std::vector<png_bytep> rows(kHeight);
  for (int y = 0; y < kHeight; ++y) rows[y] = topDown.data() + y * row;

  if (hs::ImageConversion::EncodeToPNG(capture, level) != BarePng(rows, level))
    state.SkipWithError("the two encoders do not give the same file");
  bench::Paired paired(/*millis=*/true);
  size_t bytes = 0;
  for (auto _ : state)
    paired.Time(
        1, [&] { bytes = hs::ImageConversion::EncodeToPNG(capture, level).size(); },
        [&] { benchmark::DoNotOptimize(BarePng(rows, level)); });
  paired.Report(state, "ours", "bare", "ms");
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeToPNGAgainstBareLibpng)
    ->Args({6, static_cast<int>(hs::TextureFormat::RGBA32)})
    ->Args({6, static_cast<int>(hs::TextureFormat::ARGB32)})
    ->Args({1, static_cast<int>(hs::TextureFormat::RGBA32)})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

void BM_LoadImage(benchmark::State& state) {
  hs::Texture2D capture(kWidth, kHeight, hs::TextureFormat::RGBA32, false);
  Paint(capture);
  const auto file = state.range(0) ? hs::ImageConversion::EncodeToJPG(capture, 90)
                                   : hs::ImageConversion::EncodeToPNG(capture, 6);
  hs::Texture2D loaded(1, 1);
  for (auto _ : state)
    if (!hs::ImageConversion::LoadImage(loaded, file)) state.SkipWithError("did not decode");
  state.SetLabel(state.range(0) ? "JPEG" : "PNG");
}
BENCHMARK(BM_LoadImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
