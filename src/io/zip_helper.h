// ZipHelper: text to a compact printable form and back (UTF-8, optionally gzip, then Base64).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "io/file.h"

namespace hs {

class ZipHelper {
 public:
  ZipHelper() = delete;

  // While false both string operations give their input back unchanged. True at start.
  static bool isZip();
  static void set_isZip(bool value);

  // Base64 of the UTF-8 bytes, gzip-compressed first when `compress` is true. Absent or empty
  // text gives the empty text.
  static std::optional<std::string> GZipCompressString(const std::optional<std::string>& rawString,
                                                       bool compress);
  // The reverse; throws std::runtime_error for text that is not Base64 or data that is not gzip.
  // Ill-formed UTF-8 in the result becomes U+FFFD.
  static std::optional<std::string> GZipDecompressString(
      const std::optional<std::string>& zippedString, bool decompress);

  static Bytes Compress(std::span<const uint8_t> rawData);
  static Bytes Decompress(std::span<const uint8_t> zippedData);
};

}  // namespace hs
