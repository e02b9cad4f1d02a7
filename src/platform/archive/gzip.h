// Gzip members (RFC 1952) with deflate data (RFC 1951) over zlib. The zlib header stays in
// gzip.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace hs::gzip {

// The fixed member header written by Compress: deflate, no flags, time 0, extra flags 4, OS 0.
inline constexpr uint8_t kHeader[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};

// One gzip member holding `data`, deflated at `level` (0 to 9).
std::vector<uint8_t> Compress(std::span<const uint8_t> data, int level = 6);

// The data of one gzip member or of several concatenated ones. Throws std::runtime_error when the
// input is not valid gzip (bad header, damaged deflate data, CRC or length mismatch, truncation,
// trailing bytes that are no member) or when the output would exceed `maxOutput` bytes.
std::vector<uint8_t> Decompress(std::span<const uint8_t> data,
                                size_t maxOutput = std::numeric_limits<size_t>::max());

}  // namespace hs::gzip
