// Text decoding shared by the file and gzip helpers: UTF-8 with U+FFFD for ill-formed input,
// byte-order-mark detection, and lower-casing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hs::text {

// `bytes` as UTF-8, each ill-formed sequence (maximal subpart) replaced by U+FFFD. A byte-order
// mark stays as U+FEFF.
std::string DecodeUtf8(std::string_view bytes);
inline std::string DecodeUtf8(std::span<const uint8_t> bytes) {
  return DecodeUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Text of a file: a UTF-8, UTF-16 (either order) or UTF-32 (either order) byte-order mark is
// skipped and selects the decoding; without one the bytes are UTF-8. The result is UTF-8.
std::string DecodeWithByteOrderMark(std::string_view bytes);

// Lower case of every character the C library knows a lower case for (not only ASCII).
std::string ToLower(std::string_view utf8);

}  // namespace hs::text
