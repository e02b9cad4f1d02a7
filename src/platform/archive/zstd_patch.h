// Patches of one file against an earlier version of it: a zstd frame compressed with the earlier
// file as its prefix (the technique of `zstd --patch-from`), a long window and a checksum. Apply
// reads patches made by Make and by the zstd tool alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hs::zstd_patch {

// The largest window a patch may ask for unless the caller allows more: 2^27 bytes (128 MiB).
inline constexpr unsigned kDefaultMaxWindowLog = 27;

// `next` as a patch against `previous`, at zstd's `level` (1 to 19). The window covers both files
// up to 2^maxWindowLog bytes, so matches reach back into as much of `previous` as a client that
// takes that window lets them; a patch made here always applies with the same limit.
std::vector<uint8_t> Make(std::span<const uint8_t> previous, std::span<const uint8_t> next,
                          int level = 19, unsigned maxWindowLog = kDefaultMaxWindowLog);

// The file `patch` makes of `previous`, which must be exactly `expectedSize` bytes. Throws
// std::runtime_error, saying why, for a damaged patch, a patch of another previous file (its
// checksum fails), one whose frame declares another size or would write more than
// `expectedSize`, or one that asks for a window above 2^maxWindowLog bytes; the output buffer is
// never larger than `expectedSize`.
std::vector<uint8_t> Apply(std::span<const uint8_t> previous, std::span<const uint8_t> patch,
                           size_t expectedSize, unsigned maxWindowLog = kDefaultMaxWindowLog);

}  // namespace hs::zstd_patch
