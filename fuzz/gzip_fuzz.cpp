// Fuzzes gzip decompression: any input may be refused, but nothing may crash, and whatever
// decompresses must survive a round trip through our own compressor.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/archive/gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  try {
    out = hs::gzip::Decompress({data, size}, 64u << 20);
  } catch (const std::exception&) {
    return 0;
  }
  auto again = hs::gzip::Decompress(hs::gzip::Compress(out, size % 10));
  if (again != out) std::abort();
  return 0;
}
