/*
 * Converts text to Base64, gzipped first or not, and back. A switch held in the current Runtime
 * turns both string conversions into pass-throughs. Compress and Decompress handle raw bytes and
 * ignore it.
 */
#include "io/zip_helper.h"

#include <stdexcept>

#include "io/text_codec.h"
#include "platform/archive/gzip.h"
#include "platform/core/runtime.h"
#include "platform/data/crypto.h"

namespace hs {

namespace {

struct ZipHelperState {
  bool isZip = true;
};

}  // namespace

bool ZipHelper::isZip() {
  return Runtime::Current().State<ZipHelperState>().isZip;
}

void ZipHelper::set_isZip(bool value) {
  Runtime::Current().State<ZipHelperState>().isZip = value;
}

std::optional<std::string> ZipHelper::GZipCompressString(
    const std::optional<std::string>& rawString, bool compress) {
  if (!isZip()) return rawString;
  // With the switch on, an absent string comes back empty, not absent.
  if (!rawString || rawString->empty()) return std::string();
  auto bytes = crypto::AsBytes(*rawString);
  return compress ? crypto::Base64Encode(Compress(bytes)) : crypto::Base64Encode(bytes);
}

std::optional<std::string> ZipHelper::GZipDecompressString(
    const std::optional<std::string>& zippedString, bool decompress) {
  if (!isZip()) return zippedString;
  if (!zippedString || zippedString->empty()) return std::string();
  auto bytes = crypto::Base64Decode(*zippedString);
  if (!bytes) throw std::runtime_error("ZipHelper: the text is not valid Base64");
  // `decompress` must match the `compress` used for encoding. Bytes that are not well-formed UTF-8
  // come back as U+FFFD.
  if (decompress) return text::DecodeUtf8(std::span<const uint8_t>(Decompress(*bytes)));
  return text::DecodeUtf8(std::span<const uint8_t>(*bytes));
}

Bytes ZipHelper::Compress(std::span<const uint8_t> rawData) {
  return gzip::Compress(rawData, 6);
}

Bytes ZipHelper::Decompress(std::span<const uint8_t> zippedData) {
  return gzip::Decompress(zippedData);
}

}  // namespace hs
