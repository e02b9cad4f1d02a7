/*
 * Wraps the crypto and encoding functions for text, and builds colour-tagged strings. Encrypted
 * text travels as Base64, and decoded or decrypted bytes pass through ToValidUtf8 before they are
 * returned. Optional arguments let a caller pass no string: the AES calls answer none for that and
 * for an empty string, while the colour calls give back what they got. Input that is not valid
 * Base64 leaves as std::runtime_error.
 */
#include "util/string_extension.h"

#include <stdexcept>

#include "platform/data/crypto.h"
#include "platform/data/encoding.h"

namespace hs {
namespace {

// Makes an owned string of the view and keeps none distinct from an empty string.
std::optional<std::string> Copy(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return std::string(*v);
}

std::vector<uint8_t> DecodeBase64OrThrow(std::string_view text, const char* what) {
  auto bytes = crypto::Base64Decode(text);
  if (!bytes) {
    // `what` names the calling operation; the message gives the length of the input and not its
    // content.
    throw std::runtime_error(std::string(what) + ": the input is not valid Base64 (" +
                             std::to_string(text.size()) + " characters)");
  }
  // The vector sits inside a local optional, so without the move it would be copied on return.
  return std::move(*bytes);
}

}  // namespace

std::optional<std::string> StringExtension::AesEncrypt(std::optional<std::string_view> str,
                                                       std::string_view key) {
  if (!str || str->empty()) return std::nullopt;
  auto cipher = crypto::AesEcbEncrypt(crypto::AsBytes(key), crypto::AsBytes(*str));
  return crypto::Base64Encode(cipher);
}

std::optional<std::string> StringExtension::AesDecrypt(std::optional<std::string_view> str,
                                                       std::string_view key) {
  if (!str || str->empty()) return std::nullopt;
  // A bad key is reported as such, whatever the cipher text.
  crypto::RequireAesKeyLength(key.size());
  // Undoes AesEncrypt in reverse order: first the Base64 layer, then the cipher with the same key.
  auto cipher = DecodeBase64OrThrow(*str, "AesDecrypt");
  auto plain = crypto::AesEcbDecrypt(crypto::AsBytes(key), cipher);
  return encoding::ToValidUtf8(crypto::AsString(plain));
}

std::string StringExtension::GetMD5_32(std::string_view value) {
  return crypto::ToHex(crypto::Md5Digest(value), true);
}

std::string StringExtension::GetMD5_16(std::string_view value) {
  auto digest = crypto::Md5Digest(value);
  // Takes bytes 4 to 11 of the 16-byte digest, which are the middle 16 of the 32 hex digits that
  // GetMD5_32 returns.
  return crypto::ToHex(std::span<const uint8_t>(digest).subspan(4, 8), true);
}

std::string StringExtension::GetMD5_Base64(std::string_view value) {
  // Encodes the 16 raw digest bytes, so the result differs from the Base64 form of the hex text.
  return crypto::Base64Encode(crypto::Md5Digest(value));
}

std::string StringExtension::ToBase64(std::string_view value) {
  return crypto::Base64Encode(value);
}

std::string StringExtension::FromBase64(std::string_view value) {
  // The decoded vector is a temporary that lives until the end of this expression, so the bytes
  // AsString refers to are still there when ToValidUtf8 reads them.
  return encoding::ToValidUtf8(crypto::AsString(DecodeBase64OrThrow(value, "FromBase64")));
}

std::optional<std::string> StringExtension::Color(std::optional<std::string_view> value,
                                                  std::optional<std::string_view> hex) {
  // With no text or no colour there is nothing to tag, so the value comes back without tags: none
  // stays none and "" stays "".
  if (!value || value->empty() || !hex || hex->empty()) return Copy(value);
  std::string out = "[color=#";
  // For "Hi" and "FF0000" this builds "[color=#FF0000]Hi[/color]"; the # is added here, so `hex`
  // comes without one.
  out.append(*hex).append("]").append(*value).append("[/color]");
  return out;
}

// This and the named colours below only fix the hex digits; none and empty values are left to
// Color.
std::optional<std::string> StringExtension::Red(std::optional<std::string_view> v) {
  return Color(v, "FF0000");
}
std::optional<std::string> StringExtension::Glod(std::optional<std::string_view> v) {
  return Color(v, "FEFE00");
}
std::optional<std::string> StringExtension::Green(std::optional<std::string_view> v) {
  return Color(v, "00FF00");
}
std::optional<std::string> StringExtension::Yellow(std::optional<std::string_view> v) {
  return Color(v, "FFFF00");
}
std::optional<std::string> StringExtension::White(std::optional<std::string_view> v) {
  return Color(v, "FFFFFF");
}
std::optional<std::string> StringExtension::Black(std::optional<std::string_view> v) {
  return Color(v, "000000");
}
std::optional<std::string> StringExtension::Blue(std::optional<std::string_view> v) {
  return Color(v, "0000FF");
}
std::optional<std::string> StringExtension::BlueSea(std::optional<std::string_view> v) {
  return Color(v, "00FFFF");
}
std::optional<std::string> StringExtension::Gray(std::optional<std::string_view> v) {
  return Color(v, "666666");
}

}  // namespace hs
