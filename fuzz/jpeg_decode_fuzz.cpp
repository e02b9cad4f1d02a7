// The JPEG decoder on any bytes behind a JPEG start marker: an image within the texture bounds
// whose pixels fill it exactly, or an ImageDecodeError, nothing else.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "platform/render/image_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes;
  if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) bytes = {0xFF, 0xD8, 0xFF};
  bytes.insert(bytes.end(), data, data + size);
  try {
    hs::DecodedImage image = hs::ImageConversion::Decode(bytes);
    if (image.format != hs::TextureFormat::RGB24 || image.width < 1 || image.height < 1 ||
        image.width > hs::kMaxTextureSide || image.height > hs::kMaxTextureSide ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * 3)
      Fault("JPEG image out of its bounds",
            std::to_string(image.width) + "x" + std::to_string(image.height));
  } catch (const hs::ImageDecodeError&) {
  }
  return 0;
}
