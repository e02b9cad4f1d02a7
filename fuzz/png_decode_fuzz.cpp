// The PNG decoder on any bytes behind a PNG signature: an image within the texture bounds whose
// pixels fill it exactly, or an ImageDecodeError, nothing else.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "platform/render/image_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> bytes(kSignature, kSignature + 8);
  if (size >= 8 && std::memcmp(data, kSignature, 8) == 0) bytes.clear();
  bytes.insert(bytes.end(), data, data + size);
  try {
    hs::DecodedImage image = hs::ImageConversion::Decode(bytes);
    if (image.format != hs::TextureFormat::ARGB32 || image.width < 1 || image.height < 1 ||
        image.width > hs::kMaxTextureSide || image.height > hs::kMaxTextureSide ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4)
      Fault("PNG image out of its bounds",
            std::to_string(image.width) + "x" + std::to_string(image.height));
  } catch (const hs::ImageDecodeError&) {
  }
  return 0;
}
