// Fuzzes the patch applier: the input is a listed size (4 bytes), the length of the previous file
// (2 bytes), the previous file and the patch. Any patch may be refused, but nothing may crash,
// allocate past the listed size or ask for more than the window limit, and what applies has the
// listed size.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/archive/zstd_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const size_t listed =
      (size_t{data[0]} | size_t{data[1]} << 8 | size_t{data[2]} << 16 | size_t{data[3]} << 24) %
      (16u << 20);
  const size_t previous = std::min<size_t>(size - 6, size_t{data[4]} | size_t{data[5]} << 8);
  std::span<const uint8_t> old(data + 6, previous), patch(data + 6 + previous, size - 6 - previous);
  try {
    auto out = hs::zstd_patch::Apply(old, patch, listed, 24);
    if (out.size() != listed) std::abort();
  } catch (const std::exception&) {
  }
  return 0;
}
